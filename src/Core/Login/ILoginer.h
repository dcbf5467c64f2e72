#pragma once
#include <map>
#include <string>

// The account-login worker as the hall's start-up, shut-down and login
// windows see it.
class ILoginer {
 public:
  // A login request: named texts ("username", "password", "ticket",
  // "picid", "piccode"); a missing key counts as empty.
  typedef std::map<std::wstring, std::wstring> Request;

  virtual ~ILoginer() {}
  // Starts initialising the account SDK in the background; true when that
  // started. Called once at the end of InitPrepare.
  virtual bool Init() = 0;
  // Shuts the account SDK down. Called once at the end of UnInitPrepare.
  virtual void Uninit() = 0;
  // Starts a login unless one runs; the answer comes later as an event.
  virtual void Login(const Request& request) = 0;
};
