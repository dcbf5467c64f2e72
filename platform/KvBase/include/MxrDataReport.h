#pragma once
#include <string>

#include "KvBaseDef.h"

// The session fields a reporter puts on its events; GetSessionData hands a
// copy out. Every member is text; an unknown one is empty.
struct MxrSessionData {
  std::wstring session_id;  // 32 hex digits, new for each InitSession
  std::wstring cha;         // the channel (edition) id given to Init
  std::wstring rso;         // the start source (InitSession text 3)
  std::wstring ive;         // the product version given to Init
  std::wstring os;          // Windows version, "major.minor.build"
  std::wstring lla;         // the user's language, e.g. "zh-CN"
  std::wstring sre;         // the primary screen's size, "1280x1024"
  std::wstring sco;         // the start referrer (InitSession text 4)
  std::wstring tzuid;       // the user id (InitSession text 2)
  std::wstring pas;         // the passport (InitSession text 1)
};

// The reporter's own log lines go here when set (otherwise to the log).
// Called on any thread, the reporter's sender thread included.
typedef void (*MxrLogImplFunc)(const wchar_t* text);

// The usage reporter. Every event is one JSON object on one line of a local
// file under the data root (<root>\report\kvreport_<exe>_<pid>.jsonl), and,
// when a report URL is configured ([report] url in the log config, or
// SetReportUrl), also goes to that URL from a background thread of the
// reporter's own. Posting never waits for the network. The formats are in
// the folder's README.
//
// Every method is callable from any thread. StopSync is the only one that
// waits, and only for a bounded time.
class KVBASE_API MxrDataReport {
 public:
  // SetReportChannel's bits: where events go.
  enum Channel {
    CHANNEL_LOCAL_FILE = 0x1,
    CHANNEL_NETWORK = 0x2,
    CHANNEL_ALL = 0xFFFF,
  };

  MxrDataReport();
  // Flushes as StopSync does.
  ~MxrDataReport();
  MxrDataReport(const MxrDataReport&) = delete;
  MxrDataReport& operator=(const MxrDataReport&) = delete;

  // product ("tzgame"), version ("5.0.2.24"), app kind ("pas" for the hall,
  // "gas" for a game), channel id (the edition id), extra (may be null). Any
  // text may be null. False when product is null or empty. Picks up the
  // report URL of the log config as it is now. A later call replaces the
  // values.
  bool Init(const wchar_t* product, const wchar_t* version, const wchar_t* app, const wchar_t* channel_id,
            const wchar_t* extra);
  // Which of the Channel bits to use; the default is CHANNEL_ALL.
  void SetReportChannel(int channel);
  void SetLogImplFunc(MxrLogImplFunc func);
  // Overrides the configured report URL (empty: local file only). GET sends
  // one request per event with the fields in the query; POST sends JSON
  // lines. Takes effect for events posted after the call.
  void SetReportUrl(const std::wstring& url, bool use_get = false);

  // Opens a new session (a new session id) with these texts, each of which
  // may be null: passport, user id or alias, start source, start referrer,
  // ref, ref description, game id, server id, user, reserved, extra. False
  // before Init.
  bool InitSession(const wchar_t* passport, const wchar_t* uid, const wchar_t* source, const wchar_t* referrer,
                   const wchar_t* ref, const wchar_t* ref_desc, const wchar_t* game_id, const wchar_t* server_id,
                   const wchar_t* user, const wchar_t* reserved, const wchar_t* extra);
  // Posts "session/start" for the open session. False before Init.
  bool Start();

  // One event: a key ("click/...") and a readable label; the second form
  // adds a number (a time or a count). False when the key is empty or the
  // event could not be written anywhere.
  bool PostEvent(const wchar_t* key, const wchar_t* label);
  bool PostEvent(const wchar_t* key, const wchar_t* label, unsigned long long value);
  bool PostEvent(const std::wstring& key, const std::wstring& label);
  bool PostEvent(const std::wstring& key, const std::wstring& label, unsigned long long value);

  MxrSessionData GetSessionData() const;

  // Posts "session/stop" when a session was started, then sends what is
  // still queued for the network, waiting at most the configured stop time
  // (default 3 s) plus one request's time-out, drops the rest and ends the
  // sender thread. True when every event meant for the network got there
  // (or there was no network to send to). Events posted later still go to
  // the local file and start the sender again.
  bool StopSync();

  // This process's local report file as it is now.
  static std::wstring GetLocalReportFile();

 private:
  struct Impl;
  Impl* impl_;
};
