/*
 * Runs a caller's look function on a thread of its own, again at once while it answers true and
 * otherwise after a wait that the stop event can cut short. Start creates the thread and Stop
 * signals and joins it; a thread that outlasts the join moves from m_thread to m_leftThread and
 * blocks further starts until it has ended. The test hooks for the wait and the join limit are
 * shared by all triggers under one lock.
 */
#include "ClockTrigger.h"

#include <process.h>

#include <mutex>
#include <utility>

#include "DMLogDispatch.h"
#include "DMRefNum.h"

namespace {

std::mutex g_waitLock;
ClockTrigger::WaitFn g_wait;
DWORD g_stopWaitMs = 0;  // 0: ClockTrigger::kStopWaitMs

DWORD WaitBetweenLooks(HANDLE stop, DWORD ms) {
  ClockTrigger::WaitFn wait;
  {
    std::lock_guard<std::mutex> hold(g_waitLock);
    // Copied so that the lock is free during the wait; held, it would block the test setters and
    // other triggers for up to a whole interval.
    wait = g_wait;
  }
  return wait ? wait(stop, ms) : WaitForSingleObject(stop, ms);
}

}  // namespace

ClockTrigger::ClockTrigger(const wchar_t* name, LookFn look, DM::DMRefNum* owner)
    : m_name(name),
      m_look(std::move(look)),
      m_owner(owner),
      m_stop(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

ClockTrigger::~ClockTrigger() {
  Stop();
  // With an owner the left thread holds it, so it has ended or is the
  // thread running this destructor; without one, the look is the caller's.
  if (m_leftThread && !m_owner && WaitForSingleObject(m_leftThread, kStopWaitMs) != WAIT_OBJECT_0) {
    DMLOG(4, L"[clock] %s: the trigger thread outlives its trigger", m_name);
  }
  if (m_leftThread) CloseHandle(m_leftThread);
  if (m_stop) CloseHandle(m_stop);
}

bool ClockTrigger::Start() {
  if (m_thread) return true;
  if (m_leftThread) {
    // A zero timeout only asks whether the old thread has ended. The event is auto-reset and wakes
    // one waiter, so with two threads on it a Stop could end the wrong one.
    if (WaitForSingleObject(m_leftThread, 0) != WAIT_OBJECT_0) {
      DMLOG(3, L"[clock] %s: the last trigger thread still runs; no new one is started", m_name);
      return false;
    }
    CloseHandle(m_leftThread);
    m_leftThread = nullptr;
  }
  if (!m_stop && !m_noStopEvent) m_stop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!m_stop) {
    DMLOG(4, L"[clock] %s: no stop event (error %u); the trigger thread is not started", m_name,
          static_cast<unsigned>(GetLastError()));
    return false;
  }
  // A signal that no wait has consumed would end the new thread right after its first round of
  // looks.
  ResetEvent(m_stop);
  // Taken before the thread exists, because the thread may run and drop it before _beginthreadex
  // returns. If creation fails, it is given back below.
  if (m_owner) m_owner->AddRef();  // the thread's, dropped when it ends
  unsigned id = 0;
  m_thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ClockTrigger::ThreadProc, this, 0, &id));
  if (!m_thread) {
    DMLOG(4, L"[clock] %s: the trigger thread could not be started", m_name);
    if (m_owner) m_owner->Release();
    return false;
  }
  m_threadId = id;
  return true;
}

bool ClockTrigger::Stop() {
  if (!m_thread) return true;
  // The thread's own end (its last reference on the owner gone): nothing
  // to join.
  if (GetCurrentThreadId() == m_threadId) {
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_threadId = 0;
    return true;
  }
  // The signal stays set until a wait takes it, so a Stop that comes in the middle of a look is
  // not lost.
  SetEvent(m_stop);
  DWORD limit = 0;
  {
    std::lock_guard<std::mutex> hold(g_waitLock);
    limit = g_stopWaitMs ? g_stopWaitMs : kStopWaitMs;
  }
  const bool ended = WaitForSingleObject(m_thread, limit) == WAIT_OBJECT_0;
  if (ended) {
    CloseHandle(m_thread);
  } else {
    DMLOG(4, L"[clock] %s: the trigger thread did not end in %u ms; it is left to end by itself",
          m_name, static_cast<unsigned>(limit));
    // The handle is kept so that Start can tell when this thread has ended and the destructor can
    // close it.
    m_leftThread = m_thread;
  }
  m_thread = nullptr;
  m_threadId = 0;
  return ended;
}

void ClockTrigger::SetStopWaitForTesting(DWORD ms) {
  std::lock_guard<std::mutex> hold(g_waitLock);
  g_stopWaitMs = ms;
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

unsigned __stdcall ClockTrigger::ThreadProc(void* param) {
  auto* self = static_cast<ClockTrigger*>(param);
  self->Loop();
  // Last: the owner may go with this reference, and the trigger with it.
  if (DM::DMRefNum* owner = self->m_owner) owner->Release();
  return 1;
}

void ClockTrigger::Loop() {
  for (;;) {
    while (m_look()) {
    }
    // A failed wait ends the thread too, so a bad handle can't turn this into a busy loop.
    if (WaitBetweenLooks(m_stop, kLookIntervalMs) != WAIT_TIMEOUT) return;
  }
}
