#pragma once
#include <string>

#include "KvBaseDef.h"

// A one-off report (crashes, shut-down notices) without a session:
//
//   SimpleReport report;
//   report.SetProductVer("5.0.2.24");
//   report.ReportEventW(L"crash/tzgame/self", L"");
//
// The event is written to the local report file before ReportEventW
// returns (so it survives the process ending right after), and goes to the
// configured report URL from a shared background thread; nothing here waits
// for the network. Safe to use from the crash reporter's callback.
// Callable from any thread; one object is not meant to be shared.
class KVBASE_API SimpleReport {
 public:
  SimpleReport();
  ~SimpleReport();

  void SetProductVer(const char* version);
  // False when the key is empty or the event could not be written anywhere.
  bool ReportEventW(const wchar_t* key, const wchar_t* label);
  bool ReportEventW(const std::wstring& key, const std::wstring& label);

 private:
  std::wstring version_;
};
