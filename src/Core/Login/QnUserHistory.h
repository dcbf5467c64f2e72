#pragma once
#include <string>

#include "KvExport.h"

// The users who logged in on this machine before, kept in
// "tzgame5\\user_history.dat" in the user application-data folder. The
// start-up loads the file once, before the login result handler is
// connected.
//
// Not built yet: Load finds the file but reads no entry; the record format
// and the list come with the login work.
//
// UI thread only.
class KV_EXPORT QnUserHistory {
 public:
  // The one list, built on first use and destroyed at process exit.
  static QnUserHistory* GetInstance();
  virtual ~QnUserHistory();

  // Reads the file when it exists; nothing happens when it does not.
  void Load();

  // The file Load reads (empty when the data folder can't name it).
  static std::wstring GetFilePath();

 private:
  QnUserHistory();
  QnUserHistory(const QnUserHistory&) = delete;
  QnUserHistory& operator=(const QnUserHistory&) = delete;
};
