/*
 * Stands in for the COM objects that code under test meets when it mutes audio sessions by
 * process. The manager owns the sessions and lends its list to one enumerator; from a session,
 * QueryInterface leads to the volume that holds the mute flag. Sessions reach the code either
 * through enumeration or through the registered callback. Methods outside that path fail with
 * E_NOTIMPL. The manager must outlive every pointer it has handed out, since reference counts keep
 * nothing alive here.
 */
#pragma once
// A fake Core Audio session manager for the mute tests: sessions of given
// process ids, each with a volume whose mute state the test reads, and the
// registration for sessions opened later.
#include <windows.h>
#include <audioclient.h>
#include <audiopolicy.h>

#include <memory>
#include <vector>

namespace gamehook {

// Counted but never freed by Release: the test owns every fake.
template <class I>
class Counted : public I {
 public:
  // The count starts at 0, not 1, so it shows only references taken and not yet given back: two
  // AddRef calls and one Release leave 1.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }
  volatile LONG refs = 0;
};

class FakeVolume : public Counted<ISimpleAudioVolume> {
 public:
  // Even IUnknown is refused; the out pointer is still nulled, as COM requires on failure.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE SetMasterVolume(float, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMasterVolume(float*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMute(const WINBOOL mute, LPCGUID) override {
    muted = mute;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMute(WINBOOL* mute) override {
    *mute = muted;
    return S_OK;
  }
  WINBOOL muted = FALSE;
};

class FakeSession : public Counted<IAudioSessionControl2> {
 public:
  explicit FakeSession(DWORD owner) : pid(owner) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // All three interfaces are answered with the same pointer, so a caller comparing IUnknown
    // pointers sees one object.
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IAudioSessionControl) ||
        riid == __uuidof(IAudioSessionControl2)) {
      *out = static_cast<IAudioSessionControl2*>(this);
      AddRef();
      return S_OK;
    }
    // The volume is a member with its own count. The reference is therefore taken on the volume,
    // and the caller's Release lowers volume.refs, not the session's.
    if (riid == __uuidof(ISimpleAudioVolume)) {
      *out = &volume;
      volume.AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetState(AudioSessionState*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDisplayName(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIconPath(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetIconPath(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetGroupingParam(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetGroupingParam(LPCGUID, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterAudioSessionNotification(IAudioSessionEvents*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterAudioSessionNotification(IAudioSessionEvents*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSessionIdentifier(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSessionInstanceIdentifier(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetProcessId(DWORD* out) override {
    *out = pid;
    return S_OK;
  }
  // S_FALSE means "no" but passes SUCCEEDED, so callers have to compare with S_OK.
  HRESULT STDMETHODCALLTYPE IsSystemSoundsSession() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetDuckingPreference(WINBOOL) override { return E_NOTIMPL; }
  DWORD pid;
  FakeVolume volume;
};

class FakeEnumerator : public Counted<IAudioSessionEnumerator> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetCount(int* count) override {
    *count = static_cast<int>(sessions->size());
    return S_OK;
  }
  // The index is not checked: it must lie between 0 and GetCount() - 1. The caller owns the added
  // reference.
  HRESULT STDMETHODCALLTYPE GetSession(int i, IAudioSessionControl** out) override {
    *out = (*sessions)[static_cast<size_t>(i)].get();
    (*out)->AddRef();
    return S_OK;
  }
  // Borrowed from the manager and null until GetSessionEnumerator sets it. It is the live list, so
  // a session added after the enumerator was fetched is counted too.
  std::vector<std::unique_ptr<FakeSession>>* sessions = nullptr;
};

class FakeManager : public Counted<IAudioSessionManager2> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetAudioSessionControl(LPCGUID, DWORD, IAudioSessionControl**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetSimpleAudioVolume(LPCGUID, DWORD, ISimpleAudioVolume**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetSessionEnumerator(IAudioSessionEnumerator** out) override {
    enumerator.sessions = &sessions;
    *out = &enumerator;
    enumerator.AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RegisterSessionNotification(IAudioSessionNotification* n) override {
    // Refusal comes before AddRef, so a failed registration leaves no reference to release.
    if (refuse) return E_ACCESSDENIED;
    n->AddRef();
    registered = n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnregisterSessionNotification(IAudioSessionNotification* n) override {
    if (n != registered) return E_INVALIDARG;
    // Cleared before Release, which may destroy the object.
    registered = nullptr;
    n->Release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RegisterDuckNotification(LPCWSTR, IAudioVolumeDuckNotification*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnregisterDuckNotification(IAudioVolumeDuckNotification*) override {
    return E_NOTIMPL;
  }
  FakeSession* Add(DWORD pid) {
    // Each session is allocated separately, so returned pointers stay valid when the vector grows.
    sessions.emplace_back(new FakeSession(pid));
    return sessions.back().get();
  }
  // A session the audio service opens later, announced as it would be.
  FakeSession* Open(DWORD pid) {
    FakeSession* s = Add(pid);
    // Called synchronously on the test's thread, after the session is in the list, so a callback
    // that enumerates finds it. Without a registration the session is only listed.
    if (registered) registered->OnSessionCreated(s);
    return s;
  }
  std::vector<std::unique_ptr<FakeSession>> sessions;
  FakeEnumerator enumerator;
  IAudioSessionNotification* registered = nullptr;
  bool refuse = false;
};

}  // namespace gamehook
