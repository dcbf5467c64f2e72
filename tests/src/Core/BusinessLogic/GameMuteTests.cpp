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

#include "FakeAudioSessions.h"
#include "GameHookTestSupport.h"

namespace {

using gamehook::Game;
using gamehook::GameHookTest;
using gamehook::Lines;
using gamehook::FakeManager;
using gamehook::FakeSession;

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
