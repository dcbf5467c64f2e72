#include "QnUserHistory.h"

#include <windows.h>

#include "DMLogDispatch.h"
#include "QnPath.h"

QnUserHistory* QnUserHistory::GetInstance() {
  static QnUserHistory history;
  return &history;
}

QnUserHistory::QnUserHistory() = default;
QnUserHistory::~QnUserHistory() = default;

std::wstring QnUserHistory::GetFilePath() {
  return KVBASE::QnPath::getTzUserAppDataPathEx(L"tzgame5\\user_history.dat");
}

void QnUserHistory::Load() {
  std::wstring path = GetFilePath();
  if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  // Not built yet: the entries are read with the login work.
  DMLOG(2, L"[userhistory] remembered users are not read yet");
}
