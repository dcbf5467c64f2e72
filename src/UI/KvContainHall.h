#pragma once
#include <windows.h>

#include <string>

#include "KvExport.h"

class KvContain;

// What a page proxy reads from, and reports to, the rest of the hall: the
// main window's handle, the login identity, the usage reporter's session,
// the start parameters, the hot-key table, the tab usage reports, the
// one-off crash reports, the cache-clearing window and the tray balloon.
//
// The default object reaches the hall through KvMain's implementation
// object. Some of those services belong to other parts of the hall that
// are not built yet; until they are, the default answers as follows, and
// each of these answers moves to the real service when it exists:
// - hot keys: the hot-key manager's table; its seven defaults while the
//   hall has no manager yet;
// - the cache-clearing window: nothing.
//
// Tests put a recording object in place with SetForTesting.
//
// UI thread only (the proxies that use it run there).
class KV_EXPORT KvContainHall {
 public:
  virtual ~KvContainHall();

  // The main window's handle; null when there is none.
  virtual HWND GetMainWnd();

  // The login identity.
  virtual bool IsLogined();
  virtual std::wstring GetCookieString();
  virtual std::wstring GetUserName();
  virtual std::wstring GetTzUid();
  virtual std::wstring GetNickName();
  virtual std::wstring GetTzImId();

  // The usage reporter's session id; empty without a reporter.
  virtual std::wstring GetSessionId();
  // The start parameter "-oemid"; empty when absent.
  virtual std::wstring GetOemId();

  // Hot key index (0..6): its modifier mask (ALT 1, CTRL 2, SHIFT 4) and
  // virtual-key code; (0, 0) for no key or an index out of range.
  virtual void GetHotKey(int index, int& modifiers, int& virtual_key);

  // The tab usage reports (TabReportMgr): a page start (every start
  // attempt) and the proxy's end.
  virtual void ReportTabOpen(KvContain* contain);
  virtual void ReportTabClose(KvContain* contain);

  // A usage event through the hall's usage reporter.
  virtual void PostUsageEvent(const std::wstring& key, const std::wstring& label);
  // The same with a number (a time or a count).
  virtual void PostUsageEventValue(const std::wstring& key, const std::wstring& label, unsigned long long value);
  // A one-off report (SimpleReport, product version "5.0.2.24").
  virtual void SendOneOffReport(const std::wstring& key, const std::wstring& label);

  // Shows the cache-clearing tool window.
  virtual void ShowClearCacheWnd();

  // A balloon over the application's tray icon (no title, the info icon);
  // false when the hall has no tray icon installed.
  virtual bool ShowTrayBalloon(const std::wstring& text, UINT timeout_ms);

  // The object in use: the test's one while set, else the default.
  static KvContainHall& Get();
  // Null restores the default. The caller keeps ownership and must restore
  // before the object goes.
  static void SetForTesting(KvContainHall* hall);
};
