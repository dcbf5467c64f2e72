#include "KvMain.h"

#include "DMBase.h"
#include "KvMainImpl.h"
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

  void* obj = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(0, hall.GetDefRegObj(&obj, 100));
  EXPECT_EQ(nullptr, obj);
  EXPECT_EQ(1, hall.GetDefRegObj(nullptr, 100));
}

TEST(KvMainTest, ExitStateOnlyGoesFromFalseToTrue) {
  KvMain hall;
  hall.GetImpl()->CreateManagers();
  EXPECT_FALSE(hall.GetExitState());
  hall.GetImpl()->SetExitState();
  EXPECT_TRUE(hall.GetExitState());
  hall.GetImpl()->SetExitState();
  EXPECT_TRUE(hall.GetExitState());
  hall.GetImpl()->ReleaseManagers();
  EXPECT_TRUE(hall.GetExitState());
}

}  // namespace
