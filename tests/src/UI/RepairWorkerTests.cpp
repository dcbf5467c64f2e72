// The game repair worker on its own thread: the item checks from synthetic
// Flash folders under a private APPDATA, URL caches of the real WinINet
// cache (and injected sizes around 300 MiB), browser versions from a test
// registry key; the repair order; repairs that work, fail or are stopped;
// a thread that can't start; and the worker's end on the exit request.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "DMLogDispatch.h"
#include "RepairToolTestUtil.h"
#include "RepairWorker.h"

namespace {

using repairtest::EventRecorder;
using repairtest::Seen;
using ItemList = std::vector<std::pair<int, int>>;

using namespace GameRepairEvents;

// The list is a function-local static, so it is built on first use and lasts for the whole
// process. A test that reads it clears it before it installs LogSink, or lines of an earlier test
// would count.
std::vector<std::wstring>& LogLines() {
  static std::vector<std::wstring> lines;
  return lines;
}
void LogSink(int, const std::wstring&, const std::wstring&, int, const std::wstring& text) {
  LogLines().push_back(text);
}

// Each test gets a recorder that listens before the worker exists, a worker of its own and a
// registry key holding a good browser version. The item states used throughout are 1 for being
// checked, 10 for normal, 11 and 12 for problems, 20 for a cancelled check, then 40, 41 and 42 for
// a repair running, done and cancelled.
class RepairWorkerTest : public repairtest::RepairToolFixture {
 protected:
  void SetUp() override {
    RepairToolFixture::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so the failure has to be asked
    // for here before more is built on it.
    if (HasFatalFailure()) return;
    for (const char* name : {kCheckMidway, kRepairMidway, kCheckComplete, kRepairComplete, kStopThread})
      rec_.Listen(name);
    RegDeleteTreeW(HKEY_CURRENT_USER, kIEKey);
    // Version 11 makes item 5 come out normal, so tests about the other items need not deal with
    // it.
    SetIEVersion(L"svcUpdateVersion", L"11.0.9600.19080");
    SetIEVersionKeyForTesting(HKEY_CURRENT_USER, kIEKey);
    worker_ = RepairWorker::Create();
  }
  void TearDown() override {
    // The recorder is released first: a worker still held inside a report could not reach its end,
    // and Stop() would have nothing to wait for but that hold.
    rec_.Release();
    // The pointer is null when the base SetUp failed, and also after the exit test, which gives
    // its worker up itself.
    if (worker_) {
      worker_->Stop();
      // The event connection can hold the worker as well as this pointer, so it is removed before
      // the reset below.
      EventGlobal::removeEvent(kStopThread, worker_.get());
    }
    worker_.reset();
    // The size function and the registry key are set for the whole process, so they are put back
    // here; otherwise an injected size would reach the next test's checks.
    RepairWorker::SetUrlCacheSizeForTesting(nullptr);
    SetIEVersionKeyForTesting(nullptr, L"");
    RegDeleteTreeW(HKEY_CURRENT_USER, kIEKey);
    DM::DMLogDispatch::SetSinkForTesting(nullptr);
    RepairToolFixture::TearDown();
  }

  // The byte count includes the terminating null, as REG_SZ asks: "5.5" is stored as (3 + 1) * 2 =
  // 8 bytes. The ASSERT leaves only this helper, so the calling test goes on after a failure.
  static void SetIEVersion(const wchar_t* value, const wchar_t* text) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kIEKey, 0, nullptr, 0, KEY_WRITE,
                                              nullptr, &key, nullptr));
    RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  // Stores a value of any registry type, which lets a test put a number or binary data where a
  // text is expected.
  static void SetIEValueRaw(const wchar_t* value, DWORD type, const void* data, DWORD bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kIEKey, 0, nullptr, 0, KEY_WRITE,
                                              nullptr, &key, nullptr));
    RegSetValueExW(key, value, 0, type, static_cast<const BYTE*>(data), bytes);
    RegCloseKey(key);
  }

  // A whole check run: the (item, state) reports.
  ItemList Check() {
    // Cleared first, so that the count of 1 waited for below can only be this run's completion.
    rec_.Clear();
    worker_->StartCheck();
    EXPECT_TRUE(kvtest::PumpUntil([&] { return rec_.Count(kCheckComplete) == 1; }, 20000));
    // The worker is stopped before its reports are read, so the list is final and the next run
    // starts from an idle worker.
    worker_->Stop();
    return rec_.Items(kCheckMidway);
  }
  // Runs a whole check of all five items and picks the first report of this item that is not 1,
  // its "being checked" report. An item without a result gives -1, which equals no state and so
  // fails the comparison in the caller.
  int CheckedState(int item) {
    for (const auto& p : Check()) {
      if (p.first == item && p.second != 1) return p.second;
    }
    return -1;
  }
  // Both arrays are indexed by item number, 1 to 5; index 0 is a filler. The flag true makes
  // SetRepairList() take over the selections as well as the states. Only items that are both a
  // problem and selected are expected to be reported.
  ItemList Repair(const int states[6], const bool selected[6]) {
    rec_.Clear();
    worker_->SetRepairList(states, selected, true);
    worker_->StartRepair();
    EXPECT_TRUE(kvtest::PumpUntil([&] { return rec_.Count(kRepairComplete) == 1; }, 20000));
    worker_->Stop();
    return rec_.Items(kRepairMidway);
  }

  // A repair of the URL cache (entries seeded), held in its "being
  // repaired" report.
  void StartHeldCacheRepair(int entries) {
    // The ASSERTs here leave only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE. When
    // it returns normally, the worker's thread stands inside its report and has not yet gone on to
    // the deletion.
    ASSERT_TRUE(repairtest::SeedUrlCache(entries, 64));
    // Item 4 is the only problem, so its report is the first one of the run and nothing else gets
    // repaired before the hold.
    const int states[6] = {0, 10, 10, 10, 11, 10};
    const bool all[6] = {true, true, true, true, true, true};
    worker_->SetRepairList(states, all, true);
    // The hold is set before the start; set afterwards, the report could already have passed and
    // WaitHeld() would wait in vain.
    rec_.HoldAt([](const Seen& s) { return s.name == kRepairMidway && s.item == 4 && s.state == 40; });
    worker_->StartRepair();
    ASSERT_TRUE(rec_.WaitHeld());
  }

  // A key of the tests' own under the current user. It is deleted before and after each test, so
  // no value of an earlier run is read.
  static constexpr const wchar_t* kIEKey = L"Software\\KorvaneTests\\InternetExplorer";
  EventRecorder rec_;
  std::shared_ptr<RepairWorker> worker_;
};

TEST_F(RepairWorkerTest, ACheckReportsEachItemBeingCheckedThenItsStateAndCompletes) {
  const ItemList seen = Check();
  // With no Flash folders, an empty URL cache and version 11, every item is normal: two reports
  // each, 1 and then 10, in item order.
  const ItemList expected = {{1, 1}, {1, 10}, {2, 1}, {2, 10}, {3, 1},
                             {3, 10}, {4, 1}, {4, 10}, {5, 1}, {5, 10}};
  EXPECT_EQ(expected, seen);
  EXPECT_EQ(1, rec_.Count(kCheckComplete));
  // The reports are fired on the worker's own thread, not handed over to the test's thread.
  EXPECT_NE(GetCurrentThreadId(), rec_.last_thread);
  EXPECT_TRUE(worker_->IsIdle());
}

TEST_F(RepairWorkerTest, TheUrlCacheIsClassedBySize) {
  struct Row {
    unsigned mib;
    int state;
  };
  // The rows stand on both sides of each limit: 0 is normal, 1 to 299 is 11, and 300 and more is
  // 12.
  const Row rows[] = {{0, 10}, {1, 11}, {299, 11}, {300, 12}, {301, 12}, {5000, 12}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mib);
    EXPECT_EQ(r.state, RepairWorker::UrlCacheState(r.mib));
  }
  // The real cache: empty, then about 1 and 2 MiB of entries.
  EXPECT_EQ(10, CheckedState(4));
  // Two entries of 600 KiB make 1200 KiB, about 1.17 MiB, which is counted as 1: parts of a MiB
  // are dropped.
  ASSERT_TRUE(repairtest::SeedUrlCache(2, 600 * 1024));
  EXPECT_EQ(1u, UrlCacheSizeMiB());
  EXPECT_EQ(11, CheckedState(4));
  // Seeding adds to what is there, so four entries now make 2400 KiB, about 2.34 MiB, counted as
  // 2.
  ASSERT_TRUE(repairtest::SeedUrlCache(2, 600 * 1024));
  EXPECT_EQ(2u, UrlCacheSizeMiB());
  EXPECT_EQ(11, CheckedState(4));
  // Around 300 MiB, through the size the check reads (seeding that much
  // under Wine is slow and bound by the cache's own quota).
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mib);
    const unsigned mib = r.mib;
    // The size is captured by value, because the function stays installed after this pass of the
    // loop has ended.
    RepairWorker::SetUrlCacheSizeForTesting([mib] { return mib; });
    EXPECT_EQ(r.state, CheckedState(4));
  }
}

TEST_F(RepairWorkerTest, TheFlashCacheIsAProblemWhenItsFoldersHoldBytes) {
  EXPECT_EQ(10, CheckedState(3));  // no folders at all
  ASSERT_TRUE(CreateDirectoryW((appdata_ + L"Macromedia").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(FlashFolder().c_str(), nullptr));
  EXPECT_EQ(10, CheckedState(3));  // an empty folder
  // The file lies two folders deep, so its 10 bytes are found only when the sum goes down into
  // subfolders.
  ASSERT_TRUE(kvtest::WriteFileBytes(FlashFolder() + L"#SharedObjects\\a\\game.sol", "0123456789"));
  EXPECT_EQ(10u, FlashCacheSize());
  EXPECT_EQ(11, CheckedState(3));
  // The first folder is removed, so the 300 bytes and the problem state below can come only from
  // the asset folder.
  ASSERT_TRUE(kvtest::RemoveTree(FlashFolder()));
  ASSERT_TRUE(kvtest::WriteFileBytes(AssetFolder() + L"asset.swz", std::string(300, 'a')));
  EXPECT_EQ(300u, FlashCacheSize());
  EXPECT_EQ(11, CheckedState(3));
}

TEST_F(RepairWorkerTest, AFlashCacheOfFourGiBIsSummedIn64Bits) {
  // A sparse file of exactly 4 GiB: its low 32 bits of size are 0.
  const std::wstring big = FlashFolder() + L"big.dat";
  ASSERT_TRUE(kvtest::WriteFileBytes(big, ""));
  HANDLE h = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  LARGE_INTEGER at;
  // 4 << 30 is 2 to the power of 32, which needs the 64-bit constant. A sum of the low halves
  // alone would give 0, and item 3 would wrongly be normal.
  at.QuadPart = 4LL << 30;
  EXPECT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
  // Ending the file at the moved pointer gives it its length without the test writing 4 GiB of
  // data.
  EXPECT_TRUE(SetEndOfFile(h));
  CloseHandle(h);
  EXPECT_EQ(uint64_t{4} << 30, DirectorySize(FlashFolder()));
  EXPECT_EQ(uint64_t{4} << 30, FlashCacheSize());
  EXPECT_EQ(11, CheckedState(3));
  DeleteFileW(big.c_str());
}

TEST_F(RepairWorkerTest, TheBrowserVersionComesFromTheRegistry) {
  struct Row {
    const char* name;
    std::function<void()> set;
    int major;
  };
  const DWORD eight = 8;
  const BYTE blob[4] = {1, 2, 3, 4};
  const Row rows[] = {
      {"update version 11", [] { SetIEVersion(L"svcUpdateVersion", L"11.0.9600.19080"); }, 11},
      {"only Version 6", [] { SetIEVersion(L"Version", L"6.0.2900.5512"); }, 6},
      {"Version as a number", [&] { SetIEValueRaw(L"Version", REG_DWORD, &eight, 4); }, 8},
      {"a binary update value falls back to Version",
       [&] {
         SetIEValueRaw(L"svcUpdateVersion", REG_BINARY, blob, 4);
         SetIEVersion(L"Version", L"7.0.5730.13");
       },
       7},
      {"an empty Version", [] { SetIEVersion(L"Version", L""); }, 0},
      {"no values", [] {}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row starts without the key, since a svcUpdateVersion left by an earlier row would be
    // taken before this row's Version.
    RegDeleteTreeW(HKEY_CURRENT_USER, kIEKey);
    r.set();
    EXPECT_EQ(r.major, IEMajorVersion(HKEY_CURRENT_USER, kIEKey));
    // Setting the key again makes the worker forget the version it has read; without this every
    // row after the first good one would see the old answer.
    SetIEVersionKeyForTesting(HKEY_CURRENT_USER, kIEKey);
    // The limit lies between 6 and 7: version 7 is normal, 6 is a problem, and so is 0, which
    // stands for a version that could not be read.
    EXPECT_EQ(r.major > 6, IEVersionOk());
    EXPECT_EQ(r.major > 6 ? 10 : 11, CheckedState(5));
  }
  // A version once read stays for the process; a failed read is tried again.
  RegDeleteTreeW(HKEY_CURRENT_USER, kIEKey);
  SetIEVersionKeyForTesting(HKEY_CURRENT_USER, kIEKey);
  EXPECT_FALSE(IEVersionOk());
  SetIEVersion(L"Version", L"9.0.8112.16421");
  EXPECT_TRUE(IEVersionOk());
  // Read afresh, the update value would win over Version and give 5, a problem. The answer stays
  // true because 9 has already been read and kept.
  SetIEVersion(L"svcUpdateVersion", L"5.5");
  EXPECT_TRUE(IEVersionOk());
}

TEST_F(RepairWorkerTest, RegistryTextsAndSplitsFollowTheirRules) {
  // A text of 400 characters is cut to its first 260 and still counts as read; only a missing
  // value or key makes the call fail.
  const std::wstring longer(400, L'9');
  SetIEVersion(L"Long", longer.c_str());
  std::wstring out;
  ASSERT_TRUE(RegReadString(HKEY_CURRENT_USER, kIEKey, L"Long", out));
  EXPECT_EQ(260u, out.size());
  EXPECT_FALSE(RegReadString(HKEY_CURRENT_USER, kIEKey, L"Missing", out));
  EXPECT_FALSE(RegReadString(HKEY_CURRENT_USER, L"Software\\KorvaneTests\\Nowhere", L"Version", out));
  struct Row {
    const wchar_t* text;
    bool ok;
    std::vector<std::wstring> parts;
  };
  // An empty part between two separators is kept, but a separator at the end adds none: "7..1"
  // gives three parts, "6." gives one, and "." gives one empty part. Only the empty text is
  // refused.
  const Row rows[] = {
      {L"11.0.9600", true, {L"11", L"0", L"9600"}},
      {L"6.", true, {L"6"}},
      {L"7..1", true, {L"7", L"", L"1"}},
      {L".", true, {L""}},
      {L"", false, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    std::vector<std::wstring> parts;
    EXPECT_EQ(r.ok, SplitString(r.text, L'.', parts));
    EXPECT_EQ(r.parts, parts);
  }
}

TEST_F(RepairWorkerTest, TheRepairListPutsTheWorstProblemsFirst) {
  struct Row {
    int states[6];
    std::vector<int> list;
  };
  // State 12 does not lead for every item. In the first row item 4 (12) comes first, then 3 and 5
  // (11), then item 2 although it is 12, and last the normal item 1. So items 1 and 2 in state 12
  // follow the 11s. Equal ranks keep item order, and states 0 and 20 are left out.
  const Row rows[] = {
      {{0, 10, 12, 11, 12, 11}, {4, 3, 5, 2, 1}},
      {{0, 10, 10, 10, 10, 10}, {1, 2, 3, 4, 5}},
      {{0, 12, 12, 12, 12, 12}, {3, 4, 5, 1, 2}},
      {{0, 11, 10, 11, 10, 12}, {5, 1, 3, 2, 4}},
      {{0, 20, 0, 11, 10, 20}, {3, 4}},
  };
  const bool all[6] = {true, true, true, true, true, true};
  for (const Row& r : rows) {
    EXPECT_TRUE(worker_->SetRepairList(r.states, all, false));
    EXPECT_EQ(r.list, worker_->GetRepairList());
  }
  // Taking the selections: the listed problems take the window's flags;
  // the normal items keep theirs.
  const int states[6] = {0, 10, 12, 11, 12, 11};
  worker_->SetRepairList(states, all, true);
  // The loop starts at 2 because item 1 is normal here, and a normal item's flag is not taken
  // over.
  for (int item = 2; item <= 5; ++item) EXPECT_TRUE(worker_->IsSelected(item)) << item;
  const bool chosen[6] = {false, true, false, true, false, true};
  worker_->SetRepairList(states, chosen, true);
  EXPECT_FALSE(worker_->IsSelected(1));  // normal: unchanged (false at first)
  EXPECT_FALSE(worker_->IsSelected(2));
  EXPECT_TRUE(worker_->IsSelected(3));
  EXPECT_FALSE(worker_->IsSelected(4));
  EXPECT_TRUE(worker_->IsSelected(5));
  // Without taking them over, the flags stay.
  worker_->SetRepairList(states, all, false);
  EXPECT_FALSE(worker_->IsSelected(2));
}

TEST_F(RepairWorkerTest, AStopDuringItemThreeLetsItFinishAndCancelsItemFour) {
  rec_.HoldAt([](const Seen& s) { return s.name == kCheckMidway && s.item == 3 && s.state == 1; });
  worker_->StartCheck();
  ASSERT_TRUE(rec_.WaitHeld());
  EventGlobal::fireEvent(kStopThread);  // a cancel: served off this thread
  // The hold is kept until the request has been noted. Released earlier, the worker could finish
  // item 3 and start item 4 before it sees the stop.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return worker_->IsStopRequested(); }, 10000));
  rec_.Release();
  // The wait is for idleness, as a cancelled run fires no completion event.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return worker_->IsIdle(); }, 10000));
  // The stop is read between items: item 3 still gets its result, item 4 is reported as 20 without
  // ever being 1, and item 5 is not mentioned.
  const ItemList expected = {{1, 1}, {1, 10}, {2, 1}, {2, 10}, {3, 1}, {3, 10}, {4, 20}};
  EXPECT_EQ(expected, rec_.Items(kCheckMidway));
  EXPECT_EQ(0, rec_.Count(kCheckComplete));
}

TEST_F(RepairWorkerTest, ARepairDeletesTheFlashCacheAndTheUrlCache) {
  ASSERT_TRUE(kvtest::WriteFileBytes(FlashFolder() + L"a.sol", "flash"));
  ASSERT_TRUE(kvtest::WriteFileBytes(AssetFolder() + L"b.swz", "asset"));
  // Windows refuses to delete a read-only file, so the repair succeeds only if it deals with the
  // attribute.
  SetFileAttributesW((FlashFolder() + L"a.sol").c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(repairtest::SeedUrlCache(2, 600 * 1024));
  const int states[6] = {0, 10, 10, 11, 11, 10};
  const bool all[6] = {true, true, true, true, true, true};
  // Items 1, 2 and 5 are selected too, but being normal they are passed over without a report.
  const ItemList expected = {{3, 40}, {3, 41}, {4, 40}, {4, 41}};
  EXPECT_EQ(expected, Repair(states, all));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(FlashFolder().c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(AssetFolder().c_str()));
  EXPECT_EQ(0, CountUrlCacheEntries());
}

TEST_F(RepairWorkerTest, ARepairWhoseDeletionFailsReportsTheProblemState) {
  const std::wstring held = FlashFolder() + L"inuse.sol";
  ASSERT_TRUE(kvtest::WriteFileBytes(held, "held open by the player"));
  // Open without delete sharing, the way a running player holds its files.
  HANDLE h = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  LogLines().clear();
  DM::DMLogDispatch::SetSinkForTesting(&LogSink);
  const int states[6] = {0, 10, 10, 11, 10, 10};
  const bool all[6] = {true, true, true, true, true, true};
  const ItemList seen = Repair(states, all);
  // Repair() has stopped the worker by now, so no line is added while the list is read below.
  DM::DMLogDispatch::SetSinkForTesting(nullptr);
  CloseHandle(h);
  // A failed deletion puts the item back to the problem state 11 it had before, instead of 41.
  const ItemList expected = {{3, 40}, {3, 11}};
  EXPECT_EQ(expected, seen);
  bool logged = false;
  for (const std::wstring& line : LogLines()) logged |= line.find(L"problem remains") != std::wstring::npos;
  EXPECT_TRUE(logged);
}

TEST_F(RepairWorkerTest, ItemFiveAndUnselectedItemsAreNotRepaired) {
  const int states[6] = {0, 11, 10, 11, 10, 11};
  const bool chosen[6] = {true, true, true, false, true, true};
  // Item 1 is "repaired" (nothing to do), item 3 is not chosen, item 5 is
  // never repaired here and says nothing.
  const ItemList expected = {{1, 40}, {1, 41}};
  EXPECT_EQ(expected, Repair(states, chosen));
  // The completion is fired even though two problems are left as they were; it marks the end of
  // the run, not its success.
  EXPECT_EQ(1, rec_.Count(kRepairComplete));
}

TEST_F(RepairWorkerTest, AStopDuringARepairReportsItCancelledWithoutTheCompletion) {
  ASSERT_NO_FATAL_FAILURE(StartHeldCacheRepair(50));
  EventGlobal::fireEvent(kStopThread);
  ASSERT_TRUE(kvtest::PumpUntil([&] { return worker_->IsStopRequested(); }, 10000));
  rec_.Release();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return worker_->IsIdle(); }, 10000));
  // The item under way ends as 42, cancelled, rather than as 41 or its old problem state.
  const ItemList expected = {{4, 40}, {4, 42}};
  EXPECT_EQ(expected, rec_.Items(kRepairMidway));
  EXPECT_EQ(0, rec_.Count(kRepairComplete));
  EXPECT_GE(CountUrlCacheEntries(), 49);  // the deletion read the stop after one entry
}

TEST_F(RepairWorkerTest, AThreadThatCannotStartIsReportedAtOnce) {
  WorkerThread::RefuseStartForTesting(true);
  worker_->StartCheck();
  // The event is there without any pumping, as StartCheck() fires it itself before it returns. A
  // failed check start is told by the stop event, a failed repair start by the repair's completion
  // event.
  EXPECT_EQ(1, rec_.Count(kStopThread));
  EXPECT_TRUE(worker_->IsIdle());
  const int states[6] = {0, 11, 10, 10, 10, 10};
  const bool all[6] = {true, true, true, true, true, true};
  worker_->SetRepairList(states, all, true);
  worker_->StartRepair();
  // Only EXPECTs stand between the two switches, so starts are allowed again even when one of them
  // fails; later tests depend on that.
  WorkerThread::RefuseStartForTesting(false);
  EXPECT_EQ(1, rec_.Count(kRepairComplete));
  EXPECT_EQ(GetCurrentThreadId(), rec_.last_thread);
  EXPECT_TRUE(worker_->IsIdle());
  EXPECT_EQ(0, rec_.Count(kRepairMidway));
}

TEST_F(RepairWorkerTest, TheExitRequestEndsTheThreadAndFreesTheWorkerAfterItsDelivery) {
  // Counted while this worker is connected, so its end must leave exactly one connection fewer.
  const int before = EventGlobal::getConnectionCount(kStopThread);
  ASSERT_NO_FATAL_FAILURE(StartHeldCacheRepair(20));
  // The handle is opened while the thread is surely alive, held in its report. It stays valid for
  // the wait below even after the worker object is gone.
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, worker_->GetThreadIdForTesting());
  ASSERT_NE(nullptr, thread);
  std::weak_ptr<RepairWorker> weak = worker_;
  worker_.reset();  // the window lets go at its WM_DESTROY
  Bundle exit;
  // The "exit" value sets this request apart from the plain stop event, which only cancels a run
  // and leaves the worker usable.
  exit.putInt(L"exit", 1);
  EXPECT_TRUE(EventGlobal::fireEvent(kStopThread, exit));
  EXPECT_FALSE(weak.expired());  // its connection holds it while the request is served
  rec_.Release();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 10000));
  CloseHandle(thread);
  // The worker may be freed a little later than its thread ends, so this is waited for with a
  // limit instead of being checked at once.
  EXPECT_TRUE(kvtest::PumpUntil([&] { return weak.expired(); }, 10000));
  EXPECT_EQ(before - 1, EventGlobal::getConnectionCount(kStopThread));
  const ItemList expected = {{4, 40}, {4, 42}};
  EXPECT_EQ(expected, rec_.Items(kRepairMidway));
}

TEST_F(RepairWorkerTest, StopAllEndsARunningWorkerAtShutDown) {
  ASSERT_NO_FATAL_FAILURE(StartHeldCacheRepair(20));
  // The plain pointer stays good to the end of the test, because worker_ still holds the object.
  RepairWorker* raw = worker_.get();
  {
    // StopAll() blocks this thread while the worker is held in the recorder, so the release has to
    // come from the helper. Without it both would wait for each other. It releases only once the
    // stop is noted, which keeps the repair from finishing first.
    repairtest::ReleaseWhen releaser(rec_, [raw] { return raw->IsStopRequested(); });
    RepairWorker::StopAll();  // waits for the thread: the stop is read within one entry
  }
  EXPECT_FALSE(raw->IsRunning());
  EXPECT_EQ(0u, raw->GetThreadIdForTesting());
}

}  // namespace
