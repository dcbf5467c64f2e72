#include "QnQueryDirObj.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TestChild.h"

namespace {

// A hall stand-in: takes the test's name prefix and an edition, creates its
// marker, and stays until the parent sets the quit event (or kills it).
// Arguments: <prefix> <edition> <quit event name>.
KV_TEST_CHILD(HallMarker) {
  std::wistringstream args(kvtest::GetChildArgs());
  std::wstring prefix, oem, quit;
  args >> prefix >> oem >> quit;
  if (prefix.empty() || quit.empty()) return 2;
  QnQueryDirObj::SetNamePrefixForTesting(prefix);
  QnQueryDirObj::instance()->setOEMFlag(oem);
  if (!QnQueryDirObj::instance()->createTzGameExistObj()) return 3;
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, quit.c_str());
  if (!event) return 4;
  DWORD r = WaitForSingleObject(event, 30000);
  CloseHandle(event);
  return r == WAIT_OBJECT_0 ? 0 : 5;
}

// Each test gets names of its own, so that tests running side by side (and
// real halls) never meet.
class QnQueryDirObjTest : public testing::Test {
 protected:
  void SetUp() override {
    tag_ = L"kvtest" + std::to_wstring(GetCurrentProcessId()) + L"x" +
           std::to_wstring(GetTickCount());
    prefix_ = tag_ + L"-hall-";
    QnQueryDirObj::SetNamePrefixForTesting(prefix_);
    obj_ = QnQueryDirObj::instance();
    obj_->ResetForTesting();
    quit_name_ = L"Local\\" + tag_ + L"-quit";
    quit_ = CreateEventW(nullptr, TRUE, FALSE, quit_name_.c_str());
    ASSERT_NE(nullptr, quit_);
  }
  void TearDown() override {
    SetEvent(quit_);
    for (auto& c : children_) {
      DWORD code = 0;
      if (!c->Wait(5000, &code)) c->Kill();
    }
    children_.clear();
    CloseHandle(quit_);
    obj_->ResetForTesting();
    QnQueryDirObj::SetNamePrefixForTesting(L"");
  }
  kvtest::ChildProcess& StartHall(const std::wstring& oem) {
    children_.push_back(std::make_unique<kvtest::ChildProcess>());
    EXPECT_TRUE(kvtest::StartTestChild(*children_.back(), L"HallMarker",
                                       prefix_ + L" " + oem + L" " + quit_name_));
    return *children_.back();
  }
  bool WaitForCount(unsigned expected) {
    for (int i = 0; i < 1000; ++i) {
      if (obj_->existTzGameCount() == expected) return true;
      Sleep(10);
    }
    return false;
  }

  std::wstring tag_;     // unique to this test
  std::wstring prefix_;  // the hall markers' prefix
  std::wstring quit_name_;
  HANDLE quit_ = nullptr;
  QnQueryDirObj* obj_ = nullptr;
  std::vector<std::unique_ptr<kvtest::ChildProcess>> children_;
};

TEST_F(QnQueryDirObjTest, CountsHallsAcrossProcesses) {
  ASSERT_TRUE(obj_->canWork());
  EXPECT_EQ(0u, obj_->existTzGameCount());
  EXPECT_FALSE(obj_->isExistOtherTzGame());

  StartHall(L"0");
  StartHall(L"0");
  StartHall(L"300");
  ASSERT_TRUE(WaitForCount(3)) << obj_->existTzGameCount();
  EXPECT_TRUE(obj_->isExistOtherTzGame());

  // This process joins: counted, and still sees the others.
  obj_->setOEMFlag(L"0");
  ASSERT_TRUE(obj_->createTzGameExistObj());
  EXPECT_TRUE(obj_->createTzGameExistObj());  // once only
  EXPECT_EQ(4u, obj_->existTzGameCount());
  EXPECT_TRUE(obj_->isExistOtherTzGame());

  SetEvent(quit_);
  for (auto& c : children_) {
    DWORD code = 99;
    ASSERT_TRUE(c->Wait(10000, &code));
    EXPECT_EQ(0u, code);
  }
  EXPECT_EQ(1u, obj_->existTzGameCount());
  EXPECT_FALSE(obj_->isExistOtherTzGame());
}

// Every program's named objects come and go all the time, and the system
// may hand out the directory one entry at a time: the halls that stay must
// be counted exactly, every time.
TEST_F(QnQueryDirObjTest, CountsStayExactWhileOtherObjectsComeAndGo) {
  StartHall(L"0");
  StartHall(L"0");
  StartHall(L"300");
  ASSERT_TRUE(WaitForCount(3)) << obj_->existTzGameCount();
  std::atomic<bool> stop{false};
  std::thread churn([&] {  // bursts of short-lived objects, as programs make them
    std::vector<HANDLE> made;
    for (unsigned round = 0; !stop; ++round) {
      for (int i = 0; i < 8; ++i)
        made.push_back(CreateMutexW(
            nullptr, FALSE,
            (L"Local\\" + tag_ + L"-churn-" + std::to_wstring(round) + L"-" + std::to_wstring(i))
                .c_str()));
      for (HANDLE h : made)
        if (h) CloseHandle(h);
      made.clear();
      Sleep(2);
    }
  });
  int wrong = 0, missed = 0;
  for (int i = 0; i < 40; ++i) {
    const unsigned count = obj_->existTzGameCount();
    if (count != 3) ADD_FAILURE() << "read " << i << " counted " << count << " halls";
    wrong += count != 3;
    missed += !obj_->isExistOtherTzGame();
  }
  stop = true;
  churn.join();
  EXPECT_EQ(0, wrong);
  EXPECT_EQ(0, missed);
}

TEST_F(QnQueryDirObjTest, AKilledHallLeavesNoMarker) {
  kvtest::ChildProcess& hall = StartHall(L"rqz");
  ASSERT_TRUE(WaitForCount(1));
  EXPECT_TRUE(obj_->isExistOtherTzGame());
  hall.Kill();
  EXPECT_TRUE(WaitForCount(0)) << obj_->existTzGameCount();
  EXPECT_FALSE(obj_->isExistOtherTzGame());
}

TEST_F(QnQueryDirObjTest, KeywordCountsObjectsOfAnyType) {
  const std::wstring kw = tag_ + L"-{B824964C-1878-4516-9AA0-724DBFFC4A00}";
  EXPECT_EQ(0u, obj_->enumObjectsViaKeyword(kw));
  HANDLE a = CreateMutexW(nullptr, FALSE, (L"Local\\" + kw + L"-1").c_str());
  HANDLE b = CreateEventW(nullptr, TRUE, FALSE, (L"Local\\client-" + kw).c_str());
  HANDLE c = CreateSemaphoreW(nullptr, 0, 1, (L"Local\\" + kw).c_str());
  HANDLE d = CreateMutexW(nullptr, FALSE, (L"Local\\" + tag_ + L"-unrelated").c_str());
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(3u, obj_->enumObjectsViaKeyword(kw));
  std::wstring upper = kw;
  for (auto& ch : upper) ch = static_cast<wchar_t>(towupper(ch));
  EXPECT_EQ(3u, obj_->enumObjectsViaKeyword(upper));
  EXPECT_EQ(0u, obj_->enumObjectsViaKeyword(L""));
  // None of them is a hall marker.
  EXPECT_EQ(0u, obj_->existTzGameCount());
  CloseHandle(a);
  CloseHandle(b);
  EXPECT_EQ(1u, obj_->enumObjectsViaKeyword(kw));
  CloseHandle(c);
  CloseHandle(d);
  EXPECT_EQ(0u, obj_->enumObjectsViaKeyword(kw));
}

TEST_F(QnQueryDirObjTest, MarkerNameCarriesASafeEdition) {
  EXPECT_TRUE(obj_->GetExistObjName().empty());
  obj_->setOEMFlag(L"300");
  ASSERT_TRUE(obj_->createTzGameExistObj());
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  EXPECT_EQ(L"Local\\" + prefix_ + L"300-" + pid, obj_->GetExistObjName());

  // A later edition renames the marker; backslashes can't reach the name.
  obj_->setOEMFlag(L"a\\b c");
  EXPECT_EQ(L"Local\\" + prefix_ + L"a_b_c-" + pid, obj_->GetExistObjName());
  EXPECT_EQ(1u, obj_->existTzGameCount());
  obj_->setOEMFlag(L"");
  EXPECT_EQ(L"Local\\" + prefix_ + L"0-" + pid, obj_->GetExistObjName());
  obj_->setOEMFlag(std::wstring(100, L'x'));
  EXPECT_EQ(L"Local\\" + prefix_ + std::wstring(32, L'x') + L"-" + pid, obj_->GetExistObjName());
  EXPECT_EQ(1u, obj_->existTzGameCount());
  EXPECT_FALSE(obj_->isExistOtherTzGame());
}

}  // namespace
