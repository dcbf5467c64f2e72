// The hook module on its own: a receiver window of the test's, real McGame
// processes, the reports it posts, the parameter strings it refuses, and
// its watcher thread ending when nothing is hooked.
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Quietline.h"
#include "UiPump.h"
#include "gtest/gtest.h"

namespace {

struct Report {
  UINT msg;
  WPARAM w;
  LPARAM l;
};
// The receiver window belongs to the test's thread, so its procedure fills this list only while
// that thread handles messages. That is why no lock is needed, and why the tests pump messages
// while they wait.
std::vector<Report> g_reports;

// Keeps the two report messages and passes on the rest, including those that window creation
// itself depends on.
LRESULT CALLBACK ReceiverProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == QUIETLINE_WM_HOOK_PROCESSCREATE || msg == QUIETLINE_WM_HOOK_WINDOWCREATE) {
    g_reports.push_back({msg, w, l});
    return 0;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

class QuietlineTest : public testing::Test {
 protected:
  void SetUp() override {
    g_reports.clear();
    module_ = LoadLibraryW((kvtest::BinDir() + L"quietline.dll").c_str());
    ASSERT_NE(nullptr, module_);
    // The cast goes through void* because some compilers warn about a direct cast between unlike
    // function pointer types.
    install_ = reinterpret_cast<QuietlineInstallFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "InstallHookDll")));
    uninstall_ = reinterpret_cast<QuietlineUninstallFn>(
        reinterpret_cast<void*>(GetProcAddress(module_, "UninstallHookDll")));
    ASSERT_TRUE(install_ && uninstall_);
    // A name of this process's own: parallel tests run receivers too.
    oem_ = L"77";
    uid_ = std::to_wstring(GetCurrentProcessId());
    // Made of a fixed prefix, the oem and the uid; process 1234 gets a name ending in _77_1234.
    // Params passes the same two values to the module, so both places have to change together.
    name_ = L"5095AA4F-9801-46ED-948F-8B6CC09950B8_" + oem_ + L"_" + uid_;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &ReceiverProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = name_.c_str();
    RegisterClassW(&wc);
    receiver_ = CreateWindowExW(0, name_.c_str(), name_.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, receiver_);
  }
  void TearDown() override {
    // The window goes first, since a class cannot be unregistered while a window of it exists.
    if (receiver_) DestroyWindow(receiver_);
    UnregisterClassW(name_.c_str(), GetModuleHandleW(nullptr));
  }
  // Builds the string for install_, for example
  // "oem:77|tzuid:1234|processhook:1|volumehook:0|dllpath:x|exelist:". Copying wide characters
  // into a narrow string works here because both values are plain digits.
  std::string Params(bool follow) const {
    return "oem:" + std::string(oem_.begin(), oem_.end()) + "|tzuid:" + std::string(uid_.begin(), uid_.end()) +
           "|processhook:" + (follow ? "1" : "0") + "|volumehook:0|dllpath:x|exelist:";
  }
  // Lists the reports for a failure message as message offset from WM_APP, then w, then l.
  static std::string Reports() {
    std::string out;
    for (const Report& r : g_reports) {
      out += std::to_string(r.msg - WM_APP) + ":" + std::to_string(r.w) + ":" + std::to_string(r.l) + " ";
    }
    return out;
  }
  // Counts the reports of one kind for one process; for a process creation, w is the id of the
  // parent and not of the new process.
  int CountOf(UINT msg, WPARAM w) const {
    return static_cast<int>(std::count_if(g_reports.begin(), g_reports.end(),
                                          [&](const Report& r) { return r.msg == msg && r.w == w; }));
  }

  HMODULE module_ = nullptr;
  QuietlineInstallFn install_ = nullptr;
  QuietlineUninstallFn uninstall_ = nullptr;
  std::wstring oem_, uid_, name_;
  HWND receiver_ = nullptr;
};

TEST_F(QuietlineTest, ReportsChildrenAndTheGameWindowThenEndsItsThread) {
  const std::set<DWORD> before = kvtest::ThreadsOfThisProcess();
  kvtest::ChildProcess game;
  // The delay before the game starts its child gives install_ time to hook the game first. The
  // child is told to start a process of its own, which provides the grandchild.
  ASSERT_TRUE(game.Start(kvtest::BinDir() + L"McGame.exe",
                         L"--spawn=1 --spawn-delay=300 --child-args=--spawn=1,--child-args=--life=60000"));
  ASSERT_TRUE(install_(game.pid(), Params(true).c_str()));
  EXPECT_GT(kvtest::ThreadsOfThisProcess().size(), before.size());
  // The child, then the grandchild through the hooked child.
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] {
        // A creation report with the game's id stands for the child. One with another id must come
        // from the child creating the grandchild, which shows that the hook was carried into the
        // child.
        return CountOf(QUIETLINE_WM_HOOK_PROCESSCREATE, game.pid()) == 1 &&
               std::any_of(g_reports.begin(), g_reports.end(), [&](const Report& r) {
                 return r.msg == QUIETLINE_WM_HOOK_PROCESSCREATE && r.w != game.pid();
               });
      },
      40000))  // three program starts on a loaded machine
      << Reports() << " game " << game.pid();
  EXPECT_TRUE(kvtest::PumpUntil([&] { return CountOf(QUIETLINE_WM_HOOK_WINDOWCREATE, game.pid()) == 1; }, 20000));
  // The condition is never true, so this just handles messages for 300 ms; a duplicate would
  // arrive in that time and break the exact counts below.
  kvtest::PumpUntil([] { return false; }, 300);  // no report twice
  EXPECT_EQ(1, CountOf(QUIETLINE_WM_HOOK_PROCESSCREATE, game.pid()));
  EXPECT_EQ(1, CountOf(QUIETLINE_WM_HOOK_WINDOWCREATE, game.pid()));

  EXPECT_TRUE(uninstall_(4242));  // never hooked: accepted
  EXPECT_TRUE(uninstall_(game.pid()));  // the game and what was followed through it
  // Compares ids and not counts, and does so without a wait: a thread that was not there before
  // the install must have ended when uninstall_ returns.
  for (DWORD id : kvtest::ThreadsOfThisProcess()) EXPECT_EQ(1u, before.count(id)) << id;
}

TEST_F(QuietlineTest, RefusesWhatItCannotFollowAndStopsWhenTheGameEnds) {
  EXPECT_FALSE(install_(GetCurrentProcessId(), nullptr));
  EXPECT_FALSE(install_(GetCurrentProcessId(), "processhook:1|volumehook:0"));  // no receiver
  // The parameters are valid here, so the process id alone is the reason for the refusal.
  EXPECT_FALSE(install_(0xFFFFFFF0u, Params(true).c_str()));                   // no such process

  const std::set<DWORD> before = kvtest::ThreadsOfThisProcess();
  kvtest::ChildProcess game;
  ASSERT_TRUE(game.Start(kvtest::BinDir() + L"McGame.exe", L"--spawn=1 --spawn-delay=100 --life=1500"));
  // With processhook:0 the game is still hooked, but the child it starts after its delay must not
  // be reported.
  ASSERT_TRUE(install_(game.pid(), Params(false).c_str()));
  DWORD code = 0;
  ASSERT_TRUE(game.Wait(20000, &code));
  // Not followed: no child report; ended: the watcher ends by itself.
  EXPECT_TRUE(kvtest::PumpUntil(
      [&] {
        std::set<DWORD> now = kvtest::ThreadsOfThisProcess();
        // Passes once no thread remains that the earlier snapshot lacks, without uninstall_ having
        // been called.
        return std::all_of(now.begin(), now.end(), [&](DWORD id) { return before.count(id) != 0; });
      },
      20000));
  // Checked after the pumping above, so a report already waiting in the queue would have been
  // counted.
  EXPECT_EQ(0, CountOf(QUIETLINE_WM_HOOK_PROCESSCREATE, game.pid()));
  // Uninstalling a process that has already ended is accepted as well.
  EXPECT_TRUE(uninstall_(game.pid()));
}

}  // namespace
