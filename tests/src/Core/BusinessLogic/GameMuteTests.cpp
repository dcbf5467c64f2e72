// The per-game mute on real McGame.exe trees: Core Audio through a fake
// session manager (every session of every process, restored, later
// sessions, refusals, release at the hall's shut-down), the real Core Audio
// calls under Wine, and the hook windows on a system of major version 5.
#include <windows.h>
#include <audioclient.h>
#include <audiopolicy.h>

#include <memory>
#include <string>
#include <vector>

#include "GameHookTestSupport.h"

namespace {

using gamehook::Game;
using gamehook::GameHookTest;
using gamehook::Lines;

// Counted but never freed by Release: the test owns every fake.
template <class I>
class Counted : public I {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }
  volatile LONG refs = 0;
};

class FakeVolume : public Counted<ISimpleAudioVolume> {
 public:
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
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IAudioSessionControl) ||
        riid == __uuidof(IAudioSessionControl2)) {
      *out = static_cast<IAudioSessionControl2*>(this);
      AddRef();
      return S_OK;
    }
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
  HRESULT STDMETHODCALLTYPE GetSession(int i, IAudioSessionControl** out) override {
    *out = (*sessions)[static_cast<size_t>(i)].get();
    (*out)->AddRef();
    return S_OK;
  }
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
    if (refuse) return E_ACCESSDENIED;
    n->AddRef();
    registered = n;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UnregisterSessionNotification(IAudioSessionNotification* n) override {
    if (n != registered) return E_INVALIDARG;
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
    sessions.emplace_back(new FakeSession(pid));
    return sessions.back().get();
  }
  // A session the audio service opens later, announced as it would be.
  FakeSession* Open(DWORD pid) {
    FakeSession* s = Add(pid);
    if (registered) registered->OnSessionCreated(s);
    return s;
  }
  std::vector<std::unique_ptr<FakeSession>> sessions;
  FakeEnumerator enumerator;
  IAudioSessionNotification* registered = nullptr;
  bool refuse = false;
};

std::vector<WINBOOL> States(const FakeManager& m) {
  std::vector<WINBOOL> out;
  for (const auto& s : m.sessions) out.push_back(s->volume.muted);
  return out;
}

TEST_F(GameHookTest, CoreAudioMutesEverySessionOfTheGameAndRestoresThem) {
  FakeManager manager;
  SetMuteSessionManagerForTesting(&manager);
  Game game = StartGame(L"web1", L"--spawn=2 --spawn-delay=100 --child-args=--life=60000");
  const std::vector<DWORD> children = WaitSpawned(game.pid, 2);
  ASSERT_EQ(2u, children.size());
  manager.Add(game.pid);
  manager.Add(4242);  // not of the game
  manager.Add(children[0]);
  manager.Add(game.pid);  // the game's second session
  // children[1] has no session.

  IMuteBase& mute = GetMuteObject();
  EXPECT_EQ(&mute, &GetMuteObject());
  ASSERT_NE(nullptr, manager.registered);
  EXPECT_TRUE(mute.SetTreeMute(game.pid, TRUE));
  EXPECT_EQ((std::vector<WINBOOL>{TRUE, FALSE, TRUE, TRUE}), States(manager));
  EXPECT_TRUE(Lines::Get().Has(L"[hoverdeck_commute] find session. pid: " + std::to_wstring(game.pid)));
  EXPECT_TRUE(Lines::Get().Has(L"[hoverdeck_commute] find no session. pid: " + std::to_wstring(children[1])));

  // A session the muted child opens later is muted as it is made; one of a
  // process never muted is left alone.
  FakeSession* later = manager.Open(children[1]);
  FakeSession* other = manager.Open(777);
  EXPECT_TRUE(later->volume.muted);
  EXPECT_FALSE(other->volume.muted);
  EXPECT_TRUE(Lines::Get().Has(L"[hoverdeck_commute] on_session_created pid: " + std::to_wstring(children[1])));

  EXPECT_TRUE(mute.SetTreeMute(game.pid, FALSE));
  EXPECT_EQ((std::vector<WINBOOL>{FALSE, FALSE, FALSE, FALSE, FALSE, FALSE}), States(manager));
  EXPECT_TRUE(mute.SetTreeMute(99999, TRUE));  // no such game: nothing muted
  EXPECT_EQ((std::vector<WINBOOL>{FALSE, FALSE, FALSE, FALSE, FALSE, FALSE}), States(manager));
  mute.Forget(children[1]);
  EXPECT_FALSE(manager.Open(children[1])->volume.muted);

  // The hall's shut-down unregisters and lets the manager go.
  ASSERT_TRUE(impl_->UnInitMain());
  EXPECT_EQ(nullptr, manager.registered);
  EXPECT_EQ(0, manager.refs);
  ASSERT_TRUE(EventGlobal::initEvent());
}

TEST_F(GameHookTest, CoreAudioObjectContract) {
  FakeManager refusing;
  refusing.refuse = true;
  CComMute* mute = new CComMute(&refusing);
  EXPECT_TRUE(mute->HasManagerForTesting());
  EXPECT_FALSE(mute->IsRegisteredForTesting());
  EXPECT_TRUE(Lines::Get().Has(L"session notifications refused"));
  EXPECT_FALSE(mute->SetMute(GetCurrentProcessId(), TRUE));  // no session
  struct Row {
    const IID* iid;
    HRESULT hr;
    bool filled;
  } rows[] = {{&__uuidof(IUnknown), S_OK, true},
              {&__uuidof(IAudioSessionNotification), S_OK, true},
              {&__uuidof(ISimpleAudioVolume), E_NOINTERFACE, false}};
  for (const Row& row : rows) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(row.hr, mute->QueryInterface(*row.iid, &out));
    EXPECT_EQ(row.filled, out == static_cast<IAudioSessionNotification*>(mute));
    if (row.filled) {
      mute->Release();
    } else {
      EXPECT_EQ(nullptr, out);
    }
  }
  EXPECT_EQ(static_cast<HRESULT>(E_POINTER), mute->QueryInterface(__uuidof(IUnknown), nullptr));
  EXPECT_EQ(2u, mute->AddRef());
  EXPECT_EQ(1u, mute->Release());
  mute->Close();
  EXPECT_EQ(0, refusing.refs);
  EXPECT_EQ(0u, mute->Release());
}

// Wine's audio service with the ALSA null device that the test's HOME
// configures: the default endpoint is there, it refuses session
// notifications and lists no session of ours.
TEST_F(GameHookTest, RealCoreAudioUnderWineFindsNoSessionAndDoesNotCrash) {
  SetMuteSessionManagerForTesting(nullptr);
  Game game = StartGame(L"web1", L"");
  IMuteBase& mute = GetMuteObject();
  CComMute* com = dynamic_cast<CComMute*>(&mute);
  ASSERT_NE(nullptr, com);
  ASSERT_TRUE(com->HasManagerForTesting()) << Dump();
  EXPECT_TRUE(mute.SetTreeMute(game.pid, TRUE));
  EXPECT_TRUE(Lines::Get().Has(L"[hoverdeck_commute] find no session. pid: " + std::to_wstring(game.pid)));
  EXPECT_TRUE(mute.SetTreeMute(game.pid, FALSE));
  ReleaseMuteObject();
  EXPECT_FALSE(Lines::Get().Has(L"m_pASManager null"));
}

TEST_F(GameHookTest, OnMajorVersionFiveEveryHookWindowOfTheGameIsAsked) {
  CHookMgr::SetMajorVersionForTesting(5);
  Game game = StartGame(L"web1", L"--spawn=2 --spawn-delay=100 --child-args=--life=60000");
  EXPECT_NE(std::string::npos,
            CHookMgr::Instance().GetLastHookParamsForTesting().find("|processhook:0|volumehook:1|"));
  const std::vector<DWORD> children = WaitSpawned(game.pid, 2);
  ASSERT_EQ(2u, children.size());
  IMuteBase& mute = GetMuteObject();
  ASSERT_NE(nullptr, dynamic_cast<CHookMute*>(&mute));
  EXPECT_FALSE(mute.SetMute(0, TRUE));
  EXPECT_FALSE(mute.SetMute(GetCurrentProcessId(), TRUE));  // no hook window
  EXPECT_TRUE(Lines::Get().Has(L"[host process]set mute. find no window"));

  // The hook windows appear once each program has started.
  std::vector<DWORD> all = {game.pid, children[0], children[1]};
  for (DWORD pid : all) {
    const std::wstring name = L"7820BB9F-A4F2-4DE2-B920-3208B107509D_" + std::to_wstring(pid);
    ASSERT_TRUE(kvtest::PumpUntil([&] { return FindWindowW(name.c_str(), name.c_str()) != nullptr; }, 20000));
  }
  EXPECT_TRUE(mute.SetTreeMute(game.pid, TRUE));
  for (DWORD pid : all) {
    const std::string line = "McGame\tsetmute " + std::to_string(pid) + " 1\n";
    EXPECT_TRUE(kvtest::PumpUntil([&] { return SideLog().find(line) != std::string::npos; }, 20000))
        << pid << "\n" << Dump();
  }
}

}  // namespace
