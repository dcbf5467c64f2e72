#pragma once
#include <windows.h>

#include <string>

// One micro-client game process the hall started, from its creation until
// its watcher saw every process of the game end. The texts are those of the
// open request that started it.
//
// hExitEvent is the hall's own handle to the event the hook owner sets when
// the game has ended (null when the hook owner gave none); the manager that
// keeps the record closes it when the record goes. It is the key by which
// the watcher finds and removes the record.
struct McProcessRecord {
  HANDLE hExitEvent = nullptr;
  DWORD dwPid = 0;
  std::wstring gameId;
  std::wstring serverId;
  // PASSPORT of the request, or the logged-in user name when it was empty.
  std::wstring passport;
  std::wstring alias;
  std::wstring ref;
  std::wstring refDesc;
  // Always empty.
  std::wstring reserved;
  std::wstring extra;
};
