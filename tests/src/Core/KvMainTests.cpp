/*
 * Checks the facade's lifetime as a singleton, the state of a fresh one, and the exit flag. The
 * facade forwards to its KvMainImpl, so the tests change state through the implementation and read
 * it back through the facade. Log lines are gathered in a global list by a process-wide sink,
 * which has to be cleared before use and reset afterwards.
 */
#include "KvMain.h"

#include <string>
#include <vector>

#include "DMBase.h"
#include "DMLogDispatch.h"
#include "DumpReport.h"
#include "KvMainImpl.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"

namespace {

TEST(KvMainTest, SingletonLivesWithTheFacade) {
  EXPECT_EQ(nullptr, KvMain::getSingletonPtr());
  EXPECT_EQ(nullptr, DM::DMSingletonT<KvMain>::getSingletonPtr());
  {
    KvMain hall;
    EXPECT_EQ(&hall, KvMain::getSingletonPtr());
    EXPECT_EQ(&hall, &KvMain::getSingleton());
    // The template's own accessors, exported by the module, agree.
    EXPECT_EQ(&hall, DM::DMSingletonT<KvMain>::getSingletonPtr());
    EXPECT_EQ(&hall, &DM::DMSingletonT<KvMain>::getSingleton());
    ASSERT_NE(nullptr, hall.GetImpl());
    // The facade owns the one reference, and GetImpl adds none.
    EXPECT_EQ(1, hall.GetImpl()->GetRefCount());
  }
  EXPECT_EQ(nullptr, KvMain::getSingletonPtr());
}

TEST(KvMainTest, ANewFacadeHasEmptyMembersAndNoExitState) {
  KvMain hall;
  KvMainImpl* impl = hall.GetImpl();
  EXPECT_FALSE(hall.GetExitState());
  EXPECT_TRUE(impl->m_pCfgMgr.isNull());
  EXPECT_TRUE(impl->m_pMainWnd.isNull());
  EXPECT_TRUE(impl->m_pWork.isNull());
  EXPECT_EQ(nullptr, impl->m_pTrayWnd.get());
  EXPECT_EQ(L"tzgame", impl->m_strReportProduct);
  EXPECT_EQ(L"from_tzgame", impl->m_strFrom);
  EXPECT_EQ(L"", impl->m_strFromDesc);

  // The marker shows that a served type with an empty member is answered with null, not left
  // alone.
  void* obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(0, hall.GetDefRegObj(&obj, 100));
  EXPECT_EQ(nullptr, obj);
  EXPECT_EQ(1, hall.GetDefRegObj(nullptr, 100));
}

std::vector<std::wstring> g_log;
void KeepLine(int, const std::wstring&, const std::wstring&, int, const std::wstring& text) {
  g_log.push_back(text);
}

int ExitNotices() {
  int n = 0;
  // The comparison is a bool and adds 1 for a line holding the mark, 0 otherwise.
  for (const std::wstring& line : g_log) n += line.find(L"[exit]") != std::wstring::npos;
  return n;
}

TEST(KvMainTest, ExitStateOnlyGoesFromFalseToTrueAndTellsTheCrashReporterOnce) {
  kvtest::TempDataRoot root;
  g_log.clear();
  DM::DMLogDispatch::SetSinkForTesting(&KeepLine);
  KvMain hall;
  KvMainImpl* impl = hall.GetImpl();
  // The crash reporter is made here, so this must come before SetExitState for the notice to have
  // a receiver.
  impl->CreateManagers();
  ASSERT_NE(nullptr, impl->m_pDumpReport);
  EXPECT_FALSE(hall.GetExitState());
  EXPECT_FALSE(impl->m_pDumpReport->IsExitPhase());
  impl->SetExitState();
  EXPECT_TRUE(hall.GetExitState());
  EXPECT_TRUE(impl->m_pDumpReport->IsExitPhase());
  EXPECT_EQ(1, ExitNotices());
  // The shut-down sets it again: nothing more is told.
  impl->SetExitState();
  ASSERT_TRUE(impl->UnInitMain());
  EXPECT_TRUE(hall.GetExitState());
  EXPECT_EQ(1, ExitNotices());
  impl->ReleaseManagers();
  // The flag outlives the managers: releasing them does not turn it back.
  EXPECT_TRUE(hall.GetExitState());
  DM::DMLogDispatch::SetSinkForTesting(nullptr);
}

}  // namespace
