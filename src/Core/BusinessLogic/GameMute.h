#pragma once
#include <windows.h>
#include <audiopolicy.h>

#include <map>
#include <mutex>

#include "KvExport.h"

// Mutes and unmutes a micro-client game, all of its processes. Two forms:
//   - CComMute (major version 6 and above): the processes' audio sessions on
//     the default playback device, through Core Audio;
//   - CHookMute (older systems): posts WM_HOOK_SETMUTE to the hook window
//     "7820BB9F-A4F2-4DE2-B920-3208B107509D_<pid>" of each game process.
// The game's processes are those CHookMgr::ForEachInTree visits.
//
// UI thread, except CComMute::OnSessionCreated (an audio thread).
class KV_EXPORT IMuteBase {
 public:
  virtual ~IMuteBase() = default;
  virtual bool SetMute(DWORD pid, BOOL mute) = 0;
  // Every process of the game rooted at rootPid; true also when no game is
  // registered there (nothing muted).
  virtual bool SetTreeMute(DWORD rootPid, BOOL mute) = 0;
  virtual void Forget(DWORD pid) = 0;
};

// Core Audio. SetMute sets every session of the process (not just the first
// one) and remembers the state; the object is registered for new sessions,
// so a session a muted process opens later is muted too (a refused
// registration is logged). The remembered states are locked because
// OnSessionCreated runs on an audio thread.
//
// Made with the session manager of the default render endpoint (or the one
// given, for tests; it takes a reference). Without one every SetMute does
// nothing and answers true. Close, on the constructing thread, unregisters
// and lets the manager go; the hall does it at shut-down.
class KV_EXPORT CComMute : public IMuteBase, public IAudioSessionNotification {
 public:
  explicit CComMute(IAudioSessionManager2* manager = nullptr);
  bool SetMute(DWORD pid, BOOL mute) override;
  bool SetTreeMute(DWORD rootPid, BOOL mute) override;
  void Forget(DWORD pid) override;
  void Close();
  bool HasManagerForTesting() const { return m_manager != nullptr; }
  bool IsRegisteredForTesting() const { return m_registered; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE OnSessionCreated(IAudioSessionControl* session) override;

 protected:
  ~CComMute() override;

 private:
  IAudioSessionManager2* m_manager = nullptr;
  std::mutex m_lock;
  std::map<DWORD, BOOL> m_states;
  volatile LONG m_refs = 1;
  bool m_registered = false;
  bool m_comInitialized = false;
};

class KV_EXPORT CHookMute : public IMuteBase {
 public:
  bool SetMute(DWORD pid, BOOL mute) override;
  bool SetTreeMute(DWORD rootPid, BOOL mute) override;
  void Forget(DWORD) override {}
};

// The process's one mute object, chosen on the first call after start-up
// (or ReleaseMuteObject) by CHookMgr::GetMajorVersion. UI thread.
KV_EXPORT IMuteBase& GetMuteObject();
// The hall's shut-down: closes and releases the mute object, if made.
KV_EXPORT void ReleaseMuteObject();
// Tests: the session manager the next CComMute takes instead of the
// default device's (null: the real one).
KV_EXPORT void SetMuteSessionManagerForTesting(IAudioSessionManager2* manager);
