#pragma once
#include <string>

#include "DMResFolder.h"
#include "KvExport.h"

// The hall's resource-pack class and the framework's default resource class
// once the plug-in is installed, so that a pack loaded without a class name
// ("KvRes" at start-up) is read by it.
//
// Packs ship beside the hall: a relative pack path is taken against the
// folder of Korvane.dll (the build copies src/Modules/KvRes there), not
// against the current folder or the program's.
//
// The configuration files of the pack name the lobby's web services with the
// prefix "{lobby}" ("{lobby}/gamelist"), since the services' address is only
// known when the hall starts. Every "{lobby}" in a UTF-8 "layout" resource is
// replaced, as it is read, by the environment variable KV_LOBBY_URL (which
// scripts/run sets to the local lobby services, "http://127.0.0.1:<port>"),
// without a trailing "/". A value that is not a plain http or https address
// (letters, digits and ".:/_-" only) is refused with a log line, and so is a
// missing one; the default "http://127.0.0.1:18080" is used then.
//
// Not built yet: it reads one pack the way the framework's folder class
// does; the reading of several packs at once comes with its own work. It
// answers "IDMRes" as its base, as the finished class will.
//
// Callable from any thread (the framework serialises calls to it).
class KV_EXPORT KvResMultFolder : public DM::DMResFolder {
  DMDECLARE_CLASS_NAME_EX(DM::DMResFolder, L"KvResMultFolder", DM::IDMRes::GetClassName(),
                          DM::DMREG_Res)
 public:
  KvResMultFolder();
  ~KvResMultFolder() override;
  KvResMultFolder(const KvResMultFolder&) = delete;
  KvResMultFolder& operator=(const KvResMultFolder&) = delete;

  // wp: the pack folder (LPCWSTR; relative: beside Korvane.dll), lp: its name.
  DM::DMCode OpenPack(WPARAM wp, LPARAM lp) override;
  DM::DMCode ItemSize(LPCWSTR type, LPCWSTR name, ULONG& size, LPCWSTR theme = nullptr) override;
  DM::DMCode ReadItem(LPCWSTR type, LPCWSTR name, void* buf, DWORD size,
                  LPCWSTR theme = nullptr) override;

  // The text "{lobby}" stands for (see the class comment); read anew on each
  // call.
  static std::string GetLobbyBase();
  // Every "{lobby}" of text replaced by base.
  static std::string ReplaceLobby(const std::string& text, const std::string& base);

  // Tests: the folder relative pack paths are taken against (a trailing
  // backslash); empty restores the folder of Korvane.dll.
  static void SetBaseFolderForTesting(const std::wstring& folder);

 private:
  // The resource with "{lobby}" replaced; false when the base class can't
  // read it.
  bool ReadResolved(LPCWSTR type, LPCWSTR name, LPCWSTR theme, std::string& out);
};
