#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KvMapT.h"
#include "KvVecT.h"

namespace {

// A reminder table like the pop-up hub's: the hook closes what it removes.
class Table : public KVBASE::KvMapT<int, std::wstring> {
 public:
  ~Table() override { RemoveAll(); }
  std::vector<std::wstring>* closed = nullptr;
  bool reenter = false;

 protected:
  void OnRemove(const std::wstring& value) override {
    closed->push_back(value);
    // The entry is gone already, so the hook may use the table.
    if (reenter) {
      reenter = false;
      AddKey(99, L"added by hook");
      RemoveKey(3);
    }
  }
};

TEST(KvMapTTest, RemovalHookRunsForRemoveAndClearButNotForErase) {
  std::vector<std::wstring> closed;
  {
    Table t;
    t.closed = &closed;
    EXPECT_TRUE(t.AddKey(2, L"two"));
    EXPECT_TRUE(t.AddKey(1, L"one"));
    EXPECT_TRUE(t.AddKey(3, L"three"));
    EXPECT_FALSE(t.AddKey(2, L"again"));  // refused, the old value stays
    std::wstring v;
    ASSERT_TRUE(t.GetObjByKey(2, v));
    EXPECT_EQ(L"two", v);
    EXPECT_FALSE(t.GetObjByKey(7, v));
    EXPECT_EQ(L"two", v);
    std::vector<int> order;
    for (const auto& kv : t) order.push_back(kv.first);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), order);

    EXPECT_TRUE(t.EraseKey(1));  // purge: no hook
    EXPECT_TRUE(closed.empty());
    t.SetKey(2, L"TWO");  // the replaced value goes through the hook
    EXPECT_EQ((std::vector<std::wstring>{L"two"}), closed);
    t.reenter = true;
    EXPECT_TRUE(t.RemoveKey(2));
    EXPECT_FALSE(t.RemoveKey(2));
    EXPECT_EQ((std::vector<std::wstring>{L"two", L"TWO", L"three"}), closed);
    ASSERT_NE(nullptr, t.FindObj(99));
    EXPECT_EQ(1u, t.GetCount());
  }
  // The derived destructor clears through the hook.
  EXPECT_EQ(L"added by hook", closed.back());
}

// A class list like the object-type registry's: case-blind equality refuses
// duplicates; the hook deletes removed elements.
struct Helper {
  std::wstring name;
  int* deaths;
  ~Helper() { ++*deaths; }
};

class HelperList : public KVBASE::KvVecT<Helper*> {
 public:
  ~HelperList() override { RemoveAll(); }

 protected:
  bool EqualObj(Helper* const& a, Helper* const& b) const override {
    return _wcsicmp(a->name.c_str(), b->name.c_str()) == 0;
  }
  void OnRemove(Helper* const& item) override { delete item; }
};

TEST(KvVecTTest, EqualityRefusesDuplicatesAndRemovalHookSeesEveryElement) {
  int deaths = 0;
  {
    HelperList list;
    EXPECT_TRUE(list.AddObj(new Helper{L"GameListMgr", &deaths}));
    EXPECT_TRUE(list.AddObj(new Helper{L"TabMgr", &deaths}));
    Helper dup{L"gamelistmgr", &deaths};
    EXPECT_FALSE(list.AddObj(&dup));
    EXPECT_EQ(0u, list.FindObj(&dup));
    EXPECT_TRUE(list.InsertObj(0, new Helper{L"First", &deaths}));
    EXPECT_EQ(L"First", list[0]->name);
    EXPECT_EQ(3u, list.GetCount());
    EXPECT_TRUE(list.RemoveObj(list.FindObj(&dup)));  // one at a time
    EXPECT_EQ(1, deaths);
    EXPECT_FALSE(list.RemoveObj(KVBASE::KvVecT<Helper*>::npos));
    EXPECT_EQ(L"TabMgr", list.GetObj(1)->name);
  }
  // One removed by index, two by the destructor, and dup going out of scope.
  EXPECT_EQ(4, deaths);
}

TEST(KvVecTTest, DefaultEqualityUsesOperatorEqualsOrNone) {
  KVBASE::KvVecT<int> ints;
  EXPECT_TRUE(ints.AddObj(1));
  EXPECT_FALSE(ints.AddObj(1));
  EXPECT_TRUE(ints.RemoveObjByValue(1));
  EXPECT_TRUE(ints.IsEmpty());
  struct NoEq {
    int v;
  };
  KVBASE::KvVecT<NoEq> plain;
  EXPECT_TRUE(plain.AddObj(NoEq{1}));
  EXPECT_TRUE(plain.AddObj(NoEq{1}));  // no equality: never a duplicate
  EXPECT_TRUE(plain.EraseObj(0));
  EXPECT_EQ(1u, plain.GetCount());
}

}  // namespace
