#pragma once
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KvExport.h"

// The hall's parsed command line. The host starts the hall with
//   ... -scmd <gameid> <from> <sdkstart> [-name value]...
// Parse() fills the table once on the UI thread; afterwards worker threads
// read values while the UI thread may still remove "-gameid", so every
// access takes the store's lock and readers get copies.
class KV_EXPORT StartParams {
 public:
  StartParams() = default;
  ~StartParams() = default;
  StartParams(const StartParams&) = delete;
  StartParams& operator=(const StartParams&) = delete;

  // Fills the table from a whole command line. True when "-uid" was given
  // (whatever its value). A null command line returns false and changes nothing.
  bool Parse(const wchar_t* cmd_line);

  // The name is lower-cased first. For "-gameid": whether the game-id list
  // is non-empty.
  bool HasParam(const std::wstring& name) const;
  // The value under exactly this name (no case folding), or empty.
  std::wstring GetParam(const std::wstring& name) const;
  // The name is lower-cased. "-gameid" is stored only when absent and is
  // always appended to the game-id list. Always true.
  bool SetParam(const std::wstring& name, const std::wstring& value);
  // The name is lower-cased; "-gameid" also empties the game-id list.
  // True when the table held the name.
  bool RemoveParam(const std::wstring& name);
  std::vector<std::wstring> GetGameIds() const;
  // Fires "GSEVT_WEB_OPEN_GAME" for each game id, in order, with the ref
  // and its description from "-from", an empty title, the login identity's
  // user name as passport and BSILENT "0". Answers how many were fired.
  size_t FireOpenGames() const;

  // A command line for a program the hall launches: quoted items, each
  // preceded by one blank, that CommandLineToArgvW reads back unchanged.
  std::wstring BuildCmdLine() const;

  // HKCU "Software\morvik\TzGame5" "szLastOemId", or "0".
  static std::wstring GetLastOemId();

  // Splits a source text such as "from=web|home&ref=ad|banner". Outputs that
  // no field sets keep what the caller put there; an empty source becomes
  // "from_tzgame", and an empty ref takes the source and its description.
  static void ParseFrom(std::wstring text, std::wstring& from, std::wstring& from_desc,
                        std::wstring& ref, std::wstring& ref_desc, std::wstring& trace_id,
                        std::wstring& extra);
  static void ParseFromPair(const std::wstring& text, std::wstring& ref, std::wstring& ref_desc);
  static void ParseFromParts(const std::wstring& text, std::wstring& from,
                             std::wstring& from_desc, std::wstring& ref, std::wstring& ref_desc,
                             std::wstring& trace_id);

  // One command-line item, quoted the way CommandLineToArgvW reads it back.
  static std::wstring QuoteArg(const std::wstring& arg);

 private:
  mutable std::mutex lock_;
  std::map<std::wstring, std::wstring> params_;
  std::vector<std::wstring> game_ids_;
};
