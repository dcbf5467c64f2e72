#pragma once
#include <string>

#include "KvExport.h"

// The one executor of side-bar commands: a click on a side-bar button, a
// menu item, a bubble or a forced pop-up, and the toolbar's requests over a
// micro-client game, all become one command record fired as
// "GSEVT_RIGHTBAR_DOCMD" {"role", "url", "title", "width", "height",
// "align", "gameid", "tabid"} (every key put on every command).
//
// Built so far: FireCmd. The handler that carries the commands out (a tab
// for "tab", the key tool or the speed menu for "custom") belongs to the
// side bar, which is not built yet; until then nothing in the hall takes
// the event.
//
// FireCmd is callable from any thread: the command's executor connects for
// UI-thread delivery.
class KV_EXPORT RightBarCmdHelper {
 public:
  static RightBarCmdHelper& GetInstance();

  // Always true.
  bool FireCmd(const std::wstring& role, const std::wstring& url, const std::wstring& title, int width,
               int height, const std::wstring& align, const std::wstring& gameid, const std::wstring& tabid);

 private:
  RightBarCmdHelper() = default;
};
