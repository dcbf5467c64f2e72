#include "ClockTrigger.h"

#include <process.h>

#include <mutex>
#include <utility>

#include "DMLogDispatch.h"

namespace {

std::mutex g_waitLock;
ClockTrigger::WaitFn g_wait;

DWORD WaitBetweenLooks(HANDLE stop, DWORD ms) {
  ClockTrigger::WaitFn wait;
  {
    std::lock_guard<std::mutex> hold(g_waitLock);
    wait = g_wait;
  }
  return wait ? wait(stop, ms) : WaitForSingleObject(stop, ms);
}

}  // namespace

ClockTrigger::ClockTrigger(const wchar_t* name, LookFn look)
    : m_name(name), m_look(std::move(look)), m_stop(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

ClockTrigger::~ClockTrigger() {
  Stop();
  if (m_stop) CloseHandle(m_stop);
}

bool ClockTrigger::Start() {
  if (m_thread) return true;
  if (!m_stop && !m_noStopEvent) m_stop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!m_stop) {
    DMLOG(4, L"[clock] %s: no stop event (error %u); the trigger thread is not started", m_name,
          static_cast<unsigned>(GetLastError()));
    return false;
  }
  ResetEvent(m_stop);
  unsigned id = 0;
  m_thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ClockTrigger::ThreadProc, this, 0, &id));
  if (!m_thread) {
    DMLOG(4, L"[clock] %s: the trigger thread could not be started", m_name);
    return false;
  }
  m_threadId = id;
  return true;
}

void ClockTrigger::Stop() {
  if (!m_thread) return;
  SetEvent(m_stop);
  WaitForSingleObject(m_thread, INFINITE);
  CloseHandle(m_thread);
  m_thread = nullptr;
  m_threadId = 0;
}

void ClockTrigger::SetWaitForTesting(WaitFn wait) {
  std::lock_guard<std::mutex> hold(g_waitLock);
  g_wait = std::move(wait);
}

void ClockTrigger::DropStopEventForTesting() {
  Stop();
  if (m_stop) CloseHandle(m_stop);
  m_stop = nullptr;
  m_noStopEvent = true;
}

unsigned __stdcall ClockTrigger::ThreadProc(void* self) {
  static_cast<ClockTrigger*>(self)->Loop();
  return 1;
}

void ClockTrigger::Loop() {
  for (;;) {
    while (m_look()) {
    }
    if (WaitBetweenLooks(m_stop, kLookIntervalMs) != WAIT_TIMEOUT) return;
  }
}
