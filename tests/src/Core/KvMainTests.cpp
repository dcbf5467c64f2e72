#include "KvMain.h"

#include "gtest/gtest.h"

namespace {

TEST(KvMainTest, SingletonLivesWithTheFacade) {
  EXPECT_EQ(nullptr, KvMain::getSingletonPtr());
  {
    KvMain hall;
    EXPECT_EQ(&hall, KvMain::getSingletonPtr());
    EXPECT_EQ(&hall, &KvMain::getSingleton());
  }
  EXPECT_EQ(nullptr, KvMain::getSingletonPtr());
}

}  // namespace
