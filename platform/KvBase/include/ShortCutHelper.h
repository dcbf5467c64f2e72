#pragma once
// The hall's desktop shortcut, one per edition.
//
// The shortcut is "<desktop>\Tz游戏.lnk" for edition "0" (or none), and
// "<desktop>\Tz游戏(<edition>).lnk" for any other edition. It starts the
// running program (QnPath::getAppPath) with "-oemid <edition>", in the
// program's folder, with the program's first icon. Edition ids are short
// names of letters, digits, "_" and "-" (at most 32); anything else is
// refused, so an id can't steer the file elsewhere.
//
// Call from a thread that may use COM (the UI thread): each call sets up COM
// for itself when the thread has not.
#include <string>

#include "KvBaseDef.h"

class KVBASE_API ShortCutHelper {
 public:
  // True when the edition's shortcut exists and starts this program (a
  // shortcut left by an install elsewhere does not count).
  static bool IsShortCutExist(const std::wstring& edition_id);
  // Creates or replaces the edition's shortcut; true when it was saved.
  static bool DoCreateShortCut(const std::wstring& edition_id);
  // The shortcut file of an edition; empty for a refused id or when the
  // desktop folder is unknown.
  static std::wstring GetShortCutPath(const std::wstring& edition_id);

  // Test seam: shortcuts go to folder (trailing backslash optional) instead
  // of the user's desktop. An empty folder restores the desktop.
  static void SetShortCutFolderForTesting(const std::wstring& folder);
};
