#pragma once

// The account-login worker as the hall's start-up and shut-down see it.
class ILoginer {
 public:
  virtual ~ILoginer() {}
  // Starts initialising the account SDK in the background; true when that
  // started. Called once at the end of InitPrepare.
  virtual bool Init() = 0;
  // Shuts the account SDK down. Called once at the end of UnInitPrepare.
  virtual void Uninit() = 0;
};
