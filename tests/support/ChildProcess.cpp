/*
 * Runs a test's child program inside a job object, and reports the folder and the thread ids of
 * the running process. Start sets the job, process and pid; Wait and IsRunning look only at the
 * process handle, and Kill clears all three. Start and the destructor both go through Kill, so one
 * object holds at most one child. A Start that fails after making the job leaves it for the next
 * Kill to close.
 */
#include "ChildProcess.h"

#include <tlhelp32.h>

namespace kvtest {

std::wstring BinDir() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  size_t slash = dir.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L".\\" : dir.substr(0, slash + 1);
}

std::set<DWORD> ThreadsOfThisProcess() {
  std::set<DWORD> ids;
  // A thread snapshot covers the whole system whatever pid is passed, hence the owner check below.
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 te = {};
  te.dwSize = sizeof(te);
  for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
    if (te.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(te.th32ThreadID);
  }
  CloseHandle(snap);
  return ids;
}

ChildProcess::~ChildProcess() { Kill(); }

bool ChildProcess::Start(const std::wstring& exe, const std::wstring& args,
                         const std::wstring& output_file, const std::wstring& working_dir) {
  Kill();
  job_ = CreateJobObjectW(nullptr, nullptr);
  if (!job_) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof(limits));

  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  HANDLE out = nullptr;
  if (!output_file.empty()) {
    // TRUE makes the handle inheritable, which the child needs to write to it.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    out = CreateFileW(output_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  }
  std::wstring cmd = L"\"" + exe + L"\"";
  if (!args.empty()) cmd += L" " + args;
  PROCESS_INFORMATION pi = {};
  // Suspended until it is in the job: a child that ran earlier could start a process outside it.
  // The command line must be a writable buffer.
  BOOL ok = CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, out != nullptr,
                           CREATE_SUSPENDED, nullptr,
                           working_dir.empty() ? nullptr : working_dir.c_str(), &si, &pi);
  if (out) CloseHandle(out);
  if (!ok) return false;
  AssignProcessToJobObject(job_, pi.hProcess);
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  process_ = pi.hProcess;
  pid_ = pi.dwProcessId;
  return true;
}

bool ChildProcess::Wait(DWORD timeout_ms, DWORD* exit_code) {
  if (!process_) return false;
  if (WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) return false;
  if (exit_code) GetExitCodeProcess(process_, exit_code);
  return true;
}

bool ChildProcess::IsRunning() const {
  return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

void ChildProcess::Kill() {
  if (job_) {
    TerminateJobObject(job_, 1);
    CloseHandle(job_);
    job_ = nullptr;
  }
  if (process_) {
    // Termination is asynchronous, so this gives the child up to 5 seconds to be really gone.
    WaitForSingleObject(process_, 5000);
    CloseHandle(process_);
    process_ = nullptr;
  }
  pid_ = 0;
}

}  // namespace kvtest
