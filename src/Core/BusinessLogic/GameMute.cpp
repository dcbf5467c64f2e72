/*
 * Turns the sound of game processes off and on, one process id at a time. GetMuteObject picks the
 * audio-session or the window-message form by major version and keeps that object until
 * ReleaseMuteObject. A tree call walks the game's processes and passes each to the same object's
 * SetMute. The audio form records the wanted state before it touches the open sessions, and its
 * session callback applies that record to sessions that open later. That form is reference counted
 * and has to be closed before its last reference goes.
 */
#include "GameMute.h"

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <string>

#include "CHookMgr.h"
#include "DMLogDispatch.h"
#include "DebugHelper.h"
#include "KvHandle.h"

namespace {

// The window that receives this message has to use the same number.
constexpr UINT WM_HOOK_SETMUTE = WM_APP + 1002;
const wchar_t kHookWindowPrefix[] = L"7820BB9F-A4F2-4DE2-B920-3208B107509D";

IMuteBase* g_mute = nullptr;
IAudioSessionManager2* g_managerForTesting = nullptr;

// The session manager of the default render endpoint; null when any step
// fails.
IAudioSessionManager2* DefaultSessionManager() {
  // COM must already be initialised on this thread, which is why the CComMute constructor does
  // that first. The manager returned carries a reference that the caller has to release.
  KVBASE::KvComPtr<IMMDeviceEnumerator> enumerator;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                              __uuidof(IMMDeviceEnumerator),
                              reinterpret_cast<void**>(enumerator.Receive())))) {
    return nullptr;
  }
  KVBASE::KvComPtr<IMMDevice> device;
  if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.Receive()))) return nullptr;
  IAudioSessionManager2* manager = nullptr;
  if (FAILED(device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_INPROC_SERVER, nullptr,
                              reinterpret_cast<void**>(&manager)))) {
    return nullptr;
  }
  return manager;
}

// Each volume control of the sessions of pid; true when the enumeration
// itself worked.
template <class Fn>
bool ForEachSessionOf(IAudioSessionManager2* manager, DWORD pid, Fn fn) {
  KVBASE::KvComPtr<IAudioSessionEnumerator> sessions;
  if (FAILED(manager->GetSessionEnumerator(sessions.Receive())) || !sessions) return false;
  int count = 0;
  if (FAILED(sessions->GetCount(&count))) return false;
  for (int i = 0; i < count; ++i) {
    KVBASE::KvComPtr<IAudioSessionControl> control;
    // A session that fails a step is skipped so the rest are still reached. The final true
    // therefore doesn't mean that fn ran; SetMute counts its calls for that.
    if (FAILED(sessions->GetSession(i, control.Receive())) || !control) continue;
    KVBASE::KvComPtr<IAudioSessionControl2> control2;
    if (FAILED(control->QueryInterface(__uuidof(IAudioSessionControl2),
                                       reinterpret_cast<void**>(control2.Receive())))) {
      continue;
    }
    DWORD owner = 0;
    if (FAILED(control2->GetProcessId(&owner)) || owner != pid) continue;
    KVBASE::KvComPtr<ISimpleAudioVolume> volume;
    if (SUCCEEDED(control->QueryInterface(__uuidof(ISimpleAudioVolume),
                                          reinterpret_cast<void**>(volume.Receive()))) &&
        volume) {
      fn(volume.Get());
    }
  }
  return true;
}

void Note(int level, const char* func, int line, const std::wstring& text) {
  DebugHelper::DebugOut(text);
  // The text goes through "%s" so that a percent sign in it isn't read as a format.
  DM::DMLogDispatch::LogW(level, func, __FILE__, line, L"%s", text.c_str());
}

// Every process of the game, each on its own: one without a session or a
// hook window doesn't stop the others.
bool MuteTree(IMuteBase& mute, DWORD rootPid, BOOL flag) {
  CHookMgr::Instance().ForEachInTree(rootPid, [&mute, flag](ProcessNode* node, int) {
    mute.SetMute(node->pid, flag);
    return true;
  });
  return true;
}

}  // namespace

CComMute::CComMute(IAudioSessionManager2* manager) {
  // S_FALSE, meaning COM was already initialised on this thread, counts as success and needs its
  // own CoUninitialize. After a failure the flag stays false, so Close doesn't undo an
  // initialisation made elsewhere.
  m_comInitialized = SUCCEEDED(CoInitialize(nullptr));
  if (manager) {
    // Both branches leave this object owning one reference to the manager, which Close releases.
    manager->AddRef();
    m_manager = manager;
  } else {
    m_manager = DefaultSessionManager();
  }
  if (!m_manager) {
    Note(4, "CComMute::CComMute", __LINE__, L"[hoverdeck_commute] m_pASManager null");
    return;
  }
  // Sessions are reported only once the manager has been enumerated.
  KVBASE::KvComPtr<IAudioSessionEnumerator> sessions;
  m_manager->GetSessionEnumerator(sessions.Receive());
  const HRESULT hr = m_manager->RegisterSessionNotification(this);
  m_registered = SUCCEEDED(hr);
  if (!m_registered) {
    DMLOG(3, L"[hoverdeck_commute] session notifications refused: 0x%08X", static_cast<unsigned>(hr));
  }
}

CComMute::~CComMute() { Close(); }

// The order matters: unregistering needs the manager, and the manager must be released before COM
// is shut down. Each field is cleared once handled, so the destructor's repeat call finds nothing
// left to do.
void CComMute::Close() {
  if (m_manager) {
    if (m_registered) m_manager->UnregisterSessionNotification(this);
    m_registered = false;
    m_manager->Release();
    m_manager = nullptr;
  }
  if (m_comInitialized) CoUninitialize();
  m_comInitialized = false;
}

bool CComMute::SetMute(DWORD pid, BOOL mute) {
  {
    // Recorded before the open sessions are walked, so a session created during the walk is still
    // caught by OnSessionCreated. Unmuting stores FALSE and doesn't erase the entry, so later
    // sessions are set to unmuted as well.
    std::lock_guard<std::mutex> hold(m_lock);
    m_states[pid] = mute;
  }
  if (!m_manager) return true;
  int muted = 0;
  ForEachSessionOf(m_manager, pid, [&](ISimpleAudioVolume* volume) {
    volume->SetMute(mute, nullptr);
    ++muted;
  });
  const std::wstring id = std::to_wstring(static_cast<int>(pid));
  // False means only that no open session was changed; the recorded state still applies to one
  // that opens later.
  if (!muted) {
    Note(2, "CComMute::SetMute", __LINE__, L"[hoverdeck_commute] find no session. pid: " + id);
    return false;
  }
  Note(2, "CComMute::SetMute", __LINE__, L"[hoverdeck_commute] find session. pid: " + id);
  return true;
}

bool CComMute::SetTreeMute(DWORD rootPid, BOOL mute) { return MuteTree(*this, rootPid, mute); }

// Windows reuses process ids, so an entry left behind could be applied to an unrelated process.
// Sessions already open keep their current setting.
void CComMute::Forget(DWORD pid) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_states.erase(pid);
}

HRESULT CComMute::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  // The class has a second base, IMuteBase, so the cast is needed to hand out the COM part of the
  // object. Both ids give the same pointer, as COM requires for IUnknown.
  if (riid == __uuidof(IUnknown) || riid == __uuidof(IAudioSessionNotification)) {
    *out = static_cast<IAudioSessionNotification*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CComMute::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }

ULONG CComMute::Release() {
  // The count is kept in a local because the object may be gone by the return. It starts at 1, the
  // creator's reference.
  const LONG left = InterlockedDecrement(&m_refs);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// Sets a new session to the state recorded for its process. Sessions of unrecorded processes are
// left alone, and each path answers S_OK.
HRESULT CComMute::OnSessionCreated(IAudioSessionControl* session) {
  const char* func = "CComMute::OnSessionCreated";
  Note(2, func, __LINE__, L"[hoverdeck_commute] on_session_create");
  if (!session) return S_OK;
  KVBASE::KvComPtr<IAudioSessionControl2> control2;
  if (FAILED(session->QueryInterface(__uuidof(IAudioSessionControl2),
                                     reinterpret_cast<void**>(control2.Receive())))) {
    return S_OK;
  }
  DMLOG(2, L"[hoverdeck_commute] on_session_create 1");
  DWORD pid = 0;
  if (FAILED(control2->GetProcessId(&pid))) return S_OK;
  DMLOG(2, L"[hoverdeck_commute] on_session_create 2");
  BOOL mute = FALSE;
  {
    // The lock covers only the map lookup; the value is copied out so the audio calls below run
    // without it.
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_states.find(pid);
    if (it == m_states.end()) return S_OK;
    mute = it->second;
  }
  Note(2, func, __LINE__, L"[hoverdeck_commute] on_session_created pid: " + std::to_wstring(static_cast<int>(pid)));
  KVBASE::KvComPtr<ISimpleAudioVolume> volume;
  session->QueryInterface(__uuidof(ISimpleAudioVolume), reinterpret_cast<void**>(volume.Receive()));
  DMLOG(2, L"[hoverdeck_commute] on_session_create 3");
  if (volume) {
    DMLOG(2, L"[hoverdeck_commute] on_session_create 4");
    volume->SetMute(mute, nullptr);
    DMLOG(2, L"[hoverdeck_commute] on_session_create 5");
  }
  return S_OK;
}

bool CHookMute::SetMute(DWORD pid, BOOL mute) {
  DebugHelper::FmtDebugOut(L"[host process]set mute. pid:%d, mute:%d", static_cast<int>(pid),
                           static_cast<int>(mute));
  if (!pid) return false;
  // The same string serves as window class and title: the prefix, an underscore and the decimal
  // id, so process 1234 ends in "_1234".
  const std::wstring name = std::wstring(kHookWindowPrefix) + L"_" + std::to_wstring(static_cast<int>(pid));
  HWND window = FindWindowW(name.c_str(), name.c_str());
  if (!window) {
    DebugHelper::FmtDebugOut(L"[host process]set mute. find no window");
    return false;
  }
  DebugHelper::FmtDebugOut(L"[host process] send wm_hook_setmute msg. bmute:%d", static_cast<int>(mute));
  // Posting doesn't wait, so true means the window was found, not that the sound has changed.
  // Nothing is remembered here: a window created later needs another call.
  PostMessageW(window, WM_HOOK_SETMUTE, static_cast<WPARAM>(mute), 0);
  return true;
}

bool CHookMute::SetTreeMute(DWORD rootPid, BOOL mute) { return MuteTree(*this, rootPid, mute); }

IMuteBase& GetMuteObject() {
  // The version is read only when no object exists. An object made after ReleaseMuteObject starts
  // with no recorded states.
  if (!g_mute) {
    if (CHookMgr::GetMajorVersion() >= 6) {
      g_mute = new CComMute(g_managerForTesting);
    } else {
      g_mute = new CHookMute();
    }
  }
  return *g_mute;
}

void ReleaseMuteObject() {
  IMuteBase* mute = g_mute;
  g_mute = nullptr;
  // CComMute is let go by Release, not delete, because other holders may still have references to
  // it. When no object was made the cast gives null and the delete does nothing.
  if (CComMute* com = dynamic_cast<CComMute*>(mute)) {
    com->Close();
    com->Release();
  } else {
    delete mute;
  }
}

// No reference is taken here, so the manager must stay alive until GetMuteObject builds a CComMute
// with it. An existing mute object isn't affected.
void SetMuteSessionManagerForTesting(IAudioSessionManager2* manager) { g_managerForTesting = manager; }
