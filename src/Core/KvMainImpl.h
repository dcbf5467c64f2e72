#pragma once

// The implementation object behind KvMain. Not built yet: the start-up and
// shut-down sequences only log their steps, and InitMain ends the host's
// message loop at once since there is no main window to close.
class KvMainImpl {
 public:
  bool InitPrepare();
  bool InitMain();
  bool UnInitMain();
  bool UnInitPrepare();

 private:
  static void LogStep(const wchar_t* step);
};
