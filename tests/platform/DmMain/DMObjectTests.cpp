// Reference counting, smart pointers, the singleton, locks, arrays and class
// information.
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CArray.h"
#include "DMArrayT.h"
#include "DMBase.h"
#include "DMLock.h"
#include "DMRefNum.h"
#include "DMSingletonT.h"
#include "DMSmartPtrT.h"
#include "DMXmlDocument.h"
#include "DmTestUtil.h"
#include "gmock/gmock.h"

namespace {

using DM::DMRefNum;
using DM::DMSmartPtrT;

// Counts finalisation instead of deleting, so the test can look afterwards.
class Counted : public DMRefNum {
 public:
  // Nothing is deleted here, so a Counted can live on the stack and still be examined after its
  // count reaches 0.
  void OnFinalRelease() override { ++finals; }
  int finals = 0;
};

// Reports its own destruction.
class Tracked : public DMRefNum {
 public:
  explicit Tracked(bool* gone) : gone_(gone) {}
  // The flag belongs to the test and has to outlive the object.
  ~Tracked() override { *gone_ = true; }

 private:
  bool* gone_;
};

TEST(DMRefNumTest, StartsAtOneAndFinalisesOnceAtZero) {
  Counted c;
  EXPECT_EQ(c.GetRefCount(), 1);
  EXPECT_EQ(c.AddRef(), 2);
  EXPECT_EQ(c.Release(), 1);
  EXPECT_EQ(c.finals, 0);
  EXPECT_EQ(c.Release(), 0);
  EXPECT_EQ(c.finals, 1);
}

TEST(DMRefNumTest, DefaultFinalReleaseDeletes) {
  bool gone = false;
  // This object must come from the heap, because the default final release deletes it.
  Tracked* t = new Tracked(&gone);
  t->AddRef();
  t->Release();
  EXPECT_FALSE(gone);
  t->Release();
  EXPECT_TRUE(gone);
}

TEST(DMRefNumTest, ReleaseBelowZeroIsRefusedAndLogged) {
  dmtest::LogCapture log;
  Counted c;
  c.Release();
  EXPECT_EQ(c.finals, 1);
  // The count stays at 0 instead of going negative, so a surplus Release cannot trigger a second
  // finalisation.
  EXPECT_EQ(c.Release(), 0);  // an unbalanced Release
  EXPECT_EQ(c.finals, 1);     // not finalised a second time
  EXPECT_EQ(c.GetRefCount(), 0);
  EXPECT_TRUE(log.Has(4, L"already 0"));
}

TEST(DMRefNumTest, CopyStartsWithItsOwnReference) {
  Counted a;
  a.AddRef();
  // The source has two references, but they belong to its holders and are not copied. The copy
  // starts at 1, and the assignment below leaves both counts alone.
  Counted b(a);
  EXPECT_EQ(b.GetRefCount(), 1);
  b = a;
  EXPECT_EQ(b.GetRefCount(), 1);
  EXPECT_EQ(a.GetRefCount(), 2);
}

TEST(DMRefNumTest, CountsFromManyThreads) {
  Counted c;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Every thread pairs its calls, and the object's own first reference is never given up, so the
    // count cannot touch 0 on the way. A lost update would show as a final count other than 1.
    threads.emplace_back([&c] {
      for (int i = 0; i < 10000; ++i) {
        c.AddRef();
        c.Release();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(c.GetRefCount(), 1);
  EXPECT_EQ(c.finals, 0);
}

TEST(DMSmartPtrTest, RawPointerAddsAndDestructionReleases) {
  Counted c;
  {
    DMSmartPtrT<Counted> p(&c);
    EXPECT_EQ(c.GetRefCount(), 2);
    DMSmartPtrT<Counted> q = p;
    EXPECT_EQ(c.GetRefCount(), 3);
    // Moving hands over the reference without adding one, so the count stays at 3: the object's
    // own plus p and r.
    DMSmartPtrT<Counted> r(std::move(q));
    EXPECT_TRUE(q.isNull());
    EXPECT_EQ(c.GetRefCount(), 3);
  }
  EXPECT_EQ(c.GetRefCount(), 1);
  EXPECT_EQ(c.finals, 0);
}

TEST(DMSmartPtrTest, AttachAdoptsDetachHandsBack) {
  bool gone = false;
  DMSmartPtrT<Tracked> p;
  // A new object already has one reference. Attach takes that one over, while constructing from a
  // raw pointer would add a second and leave the object undeleted.
  p.Attach(new Tracked(&gone));
  EXPECT_EQ(p->GetRefCount(), 1);
  Tracked* raw = p.Detach();
  EXPECT_TRUE(p.isNull());
  EXPECT_FALSE(gone);
  // Detach left the reference with raw, so the pointer has to be adopted again or the object would
  // leak.
  p.Attach(raw);
  p.Release();  // the holder is empty before the object goes
  EXPECT_TRUE(p.isNull());
  EXPECT_TRUE(gone);
}

TEST(DMSmartPtrTest, ReassignmentReleasesTheOldObjectAndSelfAssignmentIsSafe) {
  Counted a;
  Counted b;
  DMSmartPtrT<Counted> p(&a);
  p = &b;
  EXPECT_EQ(a.GetRefCount(), 1);
  EXPECT_EQ(b.GetRefCount(), 2);
  p = p;
  // Assigning the pointer's own raw object must also leave the count unchanged, at b's own
  // reference plus the one p holds.
  p = p.get();
  EXPECT_EQ(b.GetRefCount(), 2);
  p = nullptr;
  EXPECT_EQ(b.GetRefCount(), 1);
  EXPECT_EQ(a.finals + b.finals, 0);
}

TEST(DMSmartPtrTest, LastHolderRunsOnFinalRelease) {
  bool gone = false;
  DMSmartPtrT<Tracked> keep;
  {
    DMSmartPtrT<Tracked> first;
    first.Attach(new Tracked(&gone));
    // Both pointers share the object here. The inner one's end leaves keep as the last holder.
    keep = first;
  }
  EXPECT_FALSE(gone);
  keep.Release();
  EXPECT_TRUE(gone);
}

// The singleton's storage lives in this test binary.
class Host : public DM::DMSingletonT<Host> {
 public:
  int value = 7;
};

}  // namespace

// The macro stands at global scope, so the unnamed namespace is closed before it and reopened
// after it.
DM_SINGLETON_INSTANCE(Host);

namespace {

TEST(DMSingletonTest, PointerFollowsTheInstanceLifetime) {
  EXPECT_EQ(Host::getSingletonPtr(), nullptr);
  {
    Host host;
    ASSERT_EQ(Host::getSingletonPtr(), &host);
    EXPECT_EQ(Host::getSingleton().value, 7);
  }
  EXPECT_EQ(Host::getSingletonPtr(), nullptr);
}

TEST(DMLockTest, GuardsACounterAcrossThreadsAndIsRecursive) {
  DM::DMLock lock;
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        // The outer guard is built from a pointer and the inner one from a reference, which covers
        // both constructors.
        DM::DMAutoLock outer(&lock);
        DM::DMAutoLock inner(lock);  // the same thread takes it again
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  // Four threads with 5000 increments each make 20000; unguarded increments could be lost.
  EXPECT_EQ(counter, 20000);
}

TEST(DMLockTest, TryLockFailsWhileAnotherThreadHoldsIt) {
  DM::DMLock lock;
  DM::DMAutoLock null_guard(static_cast<DM::DMLock*>(nullptr));  // accepted, does nothing
  lock.Lock();
  bool other = true;
  // The attempt needs a second thread, because the lock is recursive and its owner would succeed.
  // The flag starts as true, so the expected failure has to change it.
  std::thread([&] { other = lock.TryLock(); }).join();
  EXPECT_FALSE(other);
  lock.Unlock();
  std::thread([&] {
    other = lock.TryLock();
    // The thread that took the lock must also release it, before it ends.
    if (other) lock.Unlock();
  }).join();
  EXPECT_TRUE(other);
}

// An element with a unique key and a pointer to the test's counter of freed items.
struct Item {
  int key;
  int* freed;
};

// An array of owned pointers whose keys must be unique.
class ItemArray : public DM::DMArrayT<Item*> {
 public:
  // The array is emptied here because, once the base destructor runs, virtual calls no longer
  // reach this class's removal hook and the items would leak.
  ~ItemArray() override { RemoveAll(); }
  bool EqualArrayObj(Item* const& a, Item* const& b) override { return a->key == b->key; }
  void PreArrayObjRemove(Item* const& obj) override {
    // The counter is reached through the object, so it is raised before the object is deleted.
    ++*obj->freed;
    delete obj;
  }
};

TEST(DMArrayTest, RefusesEqualElementsAndFreesThroughTheHook) {
  int freed = 0;
  {
    ItemArray a;
    EXPECT_EQ(a.AddObj(new Item{1, &freed}), 0);
    EXPECT_EQ(a.AddObj(new Item{2, &freed}), 1);
    Item* dup = new Item{1, &freed};
    EXPECT_EQ(a.AddObj(dup), -1);  // refused: still the caller's
    delete dup;
    EXPECT_EQ(a.InsertObj(0, new Item{3, &freed}), 0);
    EXPECT_EQ(a.InsertObj(99, new Item{4, &freed}), 3);  // past the end appends
    ASSERT_EQ(a.GetCount(), 4u);
    EXPECT_EQ(a[0]->key, 3);
    EXPECT_EQ(a.GetObj(3)->key, 4);
    Item probe{2, &freed};
    // The search goes through EqualArrayObj, so a separate probe with the same key matches. The
    // keys now stand as 3, 1, 2, 4, which puts key 2 at index 2.
    EXPECT_EQ(a.FindObj(&probe), 2);
    EXPECT_TRUE(a.RemoveObj(2));
    EXPECT_FALSE(a.RemoveObj(7));
    EXPECT_EQ(freed, 1);
    Item* out = nullptr;
    // A bad index returns false.
    EXPECT_FALSE(a.GetObj(-1, out));
    EXPECT_TRUE(a.GetObj(0, out));
    EXPECT_EQ(out->key, 3);
  }
  EXPECT_EQ(freed, 4);  // the destructor freed the other three
}

TEST(DMArrayTest, DefaultEqualityUsesOperatorOrNone) {
  DM::DMArrayT<int> ints;
  EXPECT_EQ(ints.AddObj(5), 0);
  // For a type with its own ==, a second equal value is refused with -1.
  EXPECT_EQ(ints.AddObj(5), -1);
  struct NoEq {
    int v;
  };
  DM::DMArrayT<NoEq> plain;
  EXPECT_EQ(plain.AddObj(NoEq{1}), 0);
  EXPECT_EQ(plain.AddObj(NoEq{1}), 1);  // no == : never equal
}

TEST(CArrayTest, AddInsertRemove) {
  DM::CArray<const wchar_t*> args;
  EXPECT_TRUE(args.IsEmpty());
  EXPECT_EQ(args.Add(L"a"), 0);
  EXPECT_EQ(args.Add(L"a"), 1);  // duplicates allowed
  args.InsertAt(0, L"first");
  // An index past the end appends, so the order is first, a, a, last.
  args.InsertAt(99, L"last");
  ASSERT_EQ(args.GetCount(), 4);
  EXPECT_STREQ(args[0], L"first");
  EXPECT_STREQ(args.GetAt(3), L"last");
  EXPECT_TRUE(args.RemoveAt(1));
  EXPECT_FALSE(args.RemoveAt(9));
  EXPECT_EQ(args.GetSize(), 3);
  args.RemoveAll();
  EXPECT_EQ(args.GetCount(), 0);
}

class IFace : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"IFace", 104)
};
class Impl : public IFace {
  DMDECLARE_CLASS_NAME(IFace, L"ImplMgr", 104)
};
// Uses the extended macro, which takes the reported base name as text, so it can differ from the
// C++ base class.
class WithIfaceName : public DM::DMBase {
  DMDECLARE_CLASS_NAME_EX(DM::DMBase, L"Reporter", L"IDataReport", 103)
};

TEST(DMBaseTest, ClassInformationThroughTheChain) {
  Impl impl;
  DM::DMBase* base = &impl;
  EXPECT_STREQ(base->V_GetClassName(), L"ImplMgr");
  EXPECT_EQ(base->V_GetClassType(), 104);
  // IsClass ignores case and climbs the chain of base classes up to DMBase. A null name matches
  // nothing.
  EXPECT_TRUE(base->IsClass(L"implmgr"));
  EXPECT_TRUE(base->IsClass(L"IFACE"));
  EXPECT_TRUE(base->IsClass(L"DMBase"));
  EXPECT_FALSE(base->IsClass(L"Other"));
  EXPECT_FALSE(base->IsClass(nullptr));
  EXPECT_STREQ(Impl::GetClassName(), L"ImplMgr");
  EXPECT_STREQ(Impl::GetBaseClassName(), L"IFace");
  EXPECT_STREQ(IFace::GetBaseClassName(), L"DMBase");
  // The root of the chain has no base, so it returns null.
  EXPECT_EQ(DM::DMBase::GetBaseClassName(), nullptr);
  EXPECT_STREQ(WithIfaceName::GetBaseClassName(), L"IDataReport");
  EXPECT_EQ(WithIfaceName::GetClassType(), 103);
}

// Records the attribute path.
class Configurable : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"Configurable", 4)
 public:
  DM::DMCode OnAttributeStart(LPCWSTR name, LPCWSTR, bool loading) override {
    calls.push_back(std::wstring(L"start:") + name + (loading ? L":load" : L""));
    return DM::DM_ECODE_OK;
  }
  DM::DMCode SetAttribute(LPCWSTR name, LPCWSTR value, bool loading) override {
    // Names other than width go to the base class, whose handling calls the same hooks. That is
    // how colour appears in the recorded path.
    if (_wcsicmp(name, L"width") != 0) return DM::DMBase::SetAttribute(name, value, loading);
    OnAttributeStart(name, value, loading);
    width = _wtoi(value);
    // The finishing hook has the last word on the result, because its return value is what the
    // caller gets.
    return OnAttributeFinished(name, value, loading, DM::DM_ECODE_NOXMLLOADREFRESH);
  }
  DM::DMCode OnAttributeFinished(LPCWSTR name, LPCWSTR, bool, DM::DMCode result) override {
    calls.push_back(std::wstring(L"finish:") + name + L":" + std::to_wstring(result));
    return result;
  }
  DM::DMCode OnFinished(DM::DMXmlNode&) override {
    calls.push_back(L"finished");
    return DM::DM_ECODE_OK;
  }
  std::vector<std::wstring> calls;
  int width = 0;
};

TEST(DMDataBaseTest, AttributesRunThroughTheHooksAndUnknownNamesAreLogged) {
  dmtest::LogCapture log;
  DM::DMXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(L"<Configurable width=\"40\" colour=\"red\"/>"));
  DM::DMXmlNode node = doc.Root();
  Configurable c;
  // An unknown attribute is logged but does not fail the initialisation. Attributes run in
  // document order, and OnFinished comes after the last one.
  EXPECT_EQ(c.InitDMData(node), DM::DM_ECODE_OK);
  EXPECT_EQ(c.width, 40);
  EXPECT_THAT(c.calls,
              ::testing::ElementsAre(L"start:width:load", L"finish:width:2", L"start:colour:load",
                                     L"finish:colour:1", L"finished"));
  EXPECT_TRUE(log.Has(2, L"colour"));
  // A call outside loading takes the same path with the flag false, and the attribute's own result
  // code comes back.
  EXPECT_EQ(c.SetAttribute(L"width", L"7", false), DM::DM_ECODE_NOXMLLOADREFRESH);
  EXPECT_EQ(c.width, 7);
  DM::DMXmlNode none;
  // An empty node cannot initialise an object.
  EXPECT_EQ(c.InitDMData(none), DM::DM_ECODE_FAIL);
  EXPECT_EQ(c.SendExpandInfo(0, 0), DM::DM_ECODE_NOTIMPL);
}

}  // namespace
