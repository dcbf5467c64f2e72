#pragma once
// LobbyServices.exe started for a test on a port of its own choosing: it
// writes the port it bound to a file, which is the only race-free way to
// run several at once under ctest -j. Ends with the object (the child is in
// a kill-on-close job).
//
// One thread at a time.
#include <windows.h>

#include <string>

#include "ChildProcess.h"
#include "TempDataRoot.h"

namespace kvtest {

class LobbyProcess {
 public:
  // Serves data_dir; port_file and log_file are paths of the test's own
  // (its temporary root). False when the program did not start or named no
  // port within ten seconds.
  bool Start(const std::wstring& data_dir, const std::wstring& port_file,
             const std::wstring& log_file) {
    return StartOnPort(data_dir, 0, port_file, log_file);
  }
  // The same on a given port (0: a free one); false at once when the program
  // could not bind it. extra_args go after the others ("--slow-files 65536").
  bool StartOnPort(const std::wstring& data_dir, int port, const std::wstring& port_file,
                   const std::wstring& log_file, const std::wstring& extra_args = std::wstring()) {
    log_file_ = log_file;
    port_ = 0;
    DeleteFileW(port_file.c_str());
    std::wstring args = L"--port " + std::to_wstring(port) + L" --data \"" + data_dir +
                        L"\" --port-file \"" + port_file + L"\"";
    if (!extra_args.empty()) args += L" " + extra_args;
    if (!process_.Start(BinDir() + L"LobbyServices.exe", args, log_file)) return false;
    for (int i = 0; i < 400 && port_ == 0 && process_.IsRunning(); ++i) {
      Sleep(25);
      port_ = atoi(ReadFileBytes(port_file).c_str());
    }
    return port_ > 0;
  }

  int port() const { return port_; }
  // "http://127.0.0.1:<port>", empty before a successful start.
  std::wstring Url() const {
    return port_ > 0 ? L"http://127.0.0.1:" + std::to_wstring(port_) : std::wstring();
  }
  // What the program printed, for failure messages.
  std::string Log() const { return log_file_.empty() ? std::string() : ReadFileBytes(log_file_); }
  void Kill() { process_.Kill(); }

 private:
  ChildProcess process_;
  std::wstring log_file_;
  int port_ = 0;
};

}  // namespace kvtest
