// The process forest: its text form, the merging rules of AddProcess (with
// the refused cycles), walks, removal, descendant trees from listed
// processes in every listing order, and the process utilities on real
// processes.
#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DebugHelper.h"
#include "ProcessTree.h"
#include "TestChild.h"
#include "gtest/gtest.h"

namespace {

// A process list of the test's choosing; unknown pids read as time 0.
class FakeSource : public ProcessSource {
 public:
  // The list is filled in even when ok is false, so a caller that ignored the return value would
  // still find entries here.
  bool Snapshot(std::vector<Entry>& out) override {
    out = entries;
    return ok;
  }
  // Looks up with find rather than operator[], so a question about an unknown pid leaves no entry
  // behind in times.
  unsigned long long CreateTime(DWORD pid) override {
    auto it = times.find(pid);
    return it == times.end() ? 0 : it->second;
  }
  // Fills both halves of the fake: the listing line and the creation time. Adding a pid twice
  // would list it twice but keep only the later time.
  void Add(DWORD pid, DWORD parent, unsigned long long time, const wchar_t* exe = L"X.exe") {
    entries.push_back({pid, parent, exe});
    times[pid] = time;
  }
  std::vector<Entry> entries;
  std::map<DWORD, unsigned long long> times;
  bool ok = true;
};

// The hook is a plain function with no context argument, so this pointer is how KeepDebug finds
// the collector that is alive now.
std::vector<std::wstring>* g_debug = nullptr;
void KeepDebug(const std::wstring& line) {
  if (g_debug) g_debug->push_back(line);
}

// Collects debug output for as long as it lives. Only one may exist at a time: a second would take
// over g_debug, and its destructor would switch off collecting for the first as well.
class DebugLines {
 public:
  // The target is set before the hook goes in, and the destructor takes the hook out before it
  // clears the target, so the hook never points at a collector that is gone.
  DebugLines() {
    g_debug = &lines;
    DebugHelper::SetOutputHookForTesting(&KeepDebug);
  }
  ~DebugLines() {
    DebugHelper::SetOutputHookForTesting(nullptr);
    g_debug = nullptr;
  }
  bool Has(const std::wstring& part) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::wstring& l) { return l.find(part) != std::wstring::npos; });
  }
  std::vector<std::wstring> lines;
};

struct Op {
  DWORD parent, child;
  bool result;
};

// One row: the AddProcess calls in order with their expected answers, then the state the forest
// must be in afterwards.
struct ProcessCase {
  const char* name;
  std::vector<Op> ops;
  // An empty text means that the pid must not be a root.
  std::vector<std::pair<DWORD, std::wstring>> texts;  // root -> text
  // These pids must be in the forest, but below some root.
  std::vector<DWORD> notRoots;
  const wchar_t* debug;  // a debug line part the case must write, or null
};

// Each row starts with an empty forest. In the row where a root tree moves, 1009(1010) first
// stands alone; adding 1009 under 1002 then hangs the whole tree there, giving
// 1000(1002(1009(1010))), and 1009 stops being a root.
TEST(ProcessTreeTest, AddProcessMergesAndRefusesConflictsAndCycles) {
  const ProcessCase cases[] = {
      {"child of a known parent", {{1000, 1001, true}, {1001, 1005, true}, {1000, 1002, true}},
       {{1000, L"1000(1001(1005),1002)"}}, {1001, 1002, 1005}, nullptr},
      {"unknown parent becomes a root", {{1009, 1010, true}}, {{1009, L"1009(1010)"}}, {1010},
       L"find no parent node in process tree: parentPid: 1009, childPid:1010"},
      {"a root tree moves under its creator",
       {{1000, 1002, true}, {1009, 1010, true}, {1002, 1009, true}},
       {{1000, L"1000(1002(1009(1010)))"}}, {1009}, nullptr},
      {"a root with an unknown creator becomes its first child",
       {{1009, 1010, true}, {2000, 1009, true}}, {{2000, L"2000(1009(1010))"}}, {1009}, nullptr},
      {"a child that has a parent stays", {{1000, 1001, true}, {1002, 1001, false}},
       {{1000, L"1000(1001)"}, {1002, L""}}, {}, L"childPid:1001 already have parentPid:1000"},
      {"a parent in the child's own tree is refused",
       {{1000, 1001, true}, {1001, 1002, true}, {1002, 1000, false}, {1001, 1000, false}},
       {{1000, L"1000(1001(1002))"}}, {1001, 1002}, L"refuse a cycle"},
      {"a process as its own parent is refused", {{7, 7, false}}, {{7, L""}}, {}, L"own parent"},
  };
  for (const ProcessCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSource source;
    // Declared after source because it is given a pointer to it; locals are destroyed in reverse
    // order, so the source outlives the tree.
    ProcessTree tree(&source);
    DebugLines debug;
    for (const Op& op : c.ops) EXPECT_EQ(op.result, tree.AddProcess(op.parent, op.child));
    for (const auto& t : c.texts) {
      EXPECT_EQ(t.second, tree.GetTreeText(t.first));
      EXPECT_EQ(!t.second.empty(), tree.HasRoot(t.first));
    }
    for (DWORD pid : c.notRoots) {
      EXPECT_FALSE(tree.HasRoot(pid)) << pid;
      EXPECT_NE(nullptr, tree.FindNode(pid)) << pid;
    }
    if (c.debug) {
      EXPECT_TRUE(debug.Has(c.debug));
    }
    // Every walk ends: each node is visited once.
    int visited = 0;
    // Returning false stops the walk, so a cycle would end at 100 visits and fail the check below
    // instead of hanging the test. No row builds a tree of more than four nodes.
    tree.ForEach([&](ProcessNode*, int) { return ++visited < 100; });
    EXPECT_LT(visited, 100);
  }
}

TEST(ProcessTreeTest, TextFormChildOrderAndLookups) {
  FakeSource source;
  // Only 1001 is known to the source; the other pids in this test get time 0 and no name from it.
  source.Add(1001, 1000, 5, L"Client.EXE");
  ProcessTree tree(&source);
  EXPECT_EQ(L"", tree.GetTreeText(1000));
  ASSERT_NE(nullptr, tree.AddRoot(1000));
  // A pid that is already a root is refused with null, and the text below shows that the first
  // root stays as it was.
  EXPECT_EQ(nullptr, tree.AddRoot(1000));
  EXPECT_EQ(L"1000", tree.GetTreeText(1000));
  for (DWORD child : {1001u, 1002u, 1003u}) EXPECT_TRUE(tree.AddChild(1000, child));
  EXPECT_EQ(L"1000(1001,1002,1003)", tree.GetTreeText(1000));
  EXPECT_TRUE(tree.AddChild(1001, 1005));
  EXPECT_EQ(L"1000(1001(1005),1002,1003)", tree.GetTreeText(1000));
  EXPECT_FALSE(tree.AddChild(4242, 1006));  // unknown parent
  EXPECT_FALSE(tree.AddChild(1003, 1005));  // already in the forest
  EXPECT_EQ(L"1000(1001(1005),1002,1003)", tree.GetTreeText(1000));

  ProcessNode* node = tree.FindNode(1001);
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(5u, node->createTime);
  EXPECT_EQ(L"client.exe", node->exeName);
  EXPECT_EQ(1000u, tree.GetRoot(1005)->pid);
  // Pids come parent first, then each child's whole subtree before the next sibling, which is why
  // 1005 stands before 1002 below.
  EXPECT_EQ((std::vector<DWORD>{1001, 1005}), tree.GetTreePids(1001));
  EXPECT_EQ((std::vector<DWORD>{1000, 1001, 1005, 1002, 1003}), tree.GetTreePids(1000));
  EXPECT_TRUE(tree.GetTreePids(77).empty());

  // A second root for a pid that sits deeper: lookups find the first in
  // search order (roots ascending), so the deeper 1005 under 1000 wins
  // over the root 1005.
  ASSERT_NE(nullptr, tree.AddRoot(1005));
  bool isRoot = true;
  EXPECT_EQ(tree.FindNode(1001)->firstChild, tree.FindNode(1005, &isRoot));
  EXPECT_FALSE(isRoot);

  std::vector<std::pair<DWORD, int>> walk;
  tree.ForEach([&](ProcessNode* n, int depth) {
    walk.emplace_back(n->pid, depth);
    return true;
  });
  // Roots have depth 1. The last pair is the second root 1005, walked after the whole tree of
  // 1000.
  EXPECT_EQ((std::vector<std::pair<DWORD, int>>{{1000, 1}, {1001, 2}, {1005, 3}, {1002, 2},
                                                 {1003, 2}, {1005, 1}}),
            walk);
  int calls = 0;
  tree.WalkTree(1000, [&](ProcessNode*, int) {
    ++calls;
    return false;
  });
  // The tree has five nodes, but the false returned for the root ends the walk at once.
  EXPECT_EQ(1, calls);

  tree.RemoveTree(4242);  // nowhere: nothing happens
  tree.RemoveTree(1002);  // a middle child: its siblings stay
  EXPECT_EQ(L"1000(1001(1005),1003)", tree.GetTreeText(1000));
  tree.RemoveTree(1001);  // the first child
  EXPECT_EQ(L"1000(1003)", tree.GetTreeText(1000));
  tree.RemoveTree(1000);
  EXPECT_FALSE(tree.HasRoot(1000));
  // Removing 1001 took away only the 1005 below it; the separate root with the same pid is still
  // there.
  EXPECT_TRUE(tree.HasRoot(1005));
  tree.Clear();
  EXPECT_EQ(0u, tree.RootCountForTesting());
}

// The descendants of 100: a chain 200 -> 300 -> 400 and 210 beside 200,
// with an older process (50) and one that can't be opened (60) carrying
// 100's pid as parent, and a later process of another creator (700).
TEST(ProcessTreeTest, DescendantsInEveryListingOrder) {
  FakeSource base;
  base.Add(100, 1, 10);
  base.Add(200, 100, 20);
  base.Add(300, 200, 30);
  base.Add(400, 300, 40, L"Game.exe");
  // 210 is younger than its sibling 200, so the expected text keeps 200 first wherever the two
  // stand in the listing.
  base.Add(210, 100, 30);  // same time as 300
  base.Add(50, 100, 5);
  base.Add(60, 100, 0);
  base.Add(700, 999, 25);
  std::vector<size_t> order(base.entries.size());
  // Starts ascending because next_permutation steps through the orders from the sorted one and
  // returns false after the last.
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  int orders = 0;
  do {
    FakeSource source = base;
    // Only the entries are shuffled; the times are looked up by pid and stay right in any order.
    for (size_t i = 0; i < order.size(); ++i) source.entries[i] = base.entries[order[i]];
    ProcessTree tree(&source);
    ASSERT_TRUE(tree.AddDescendants(100));
    EXPECT_EQ(L"100(200(300(400)),210)", tree.GetTreeText(100));
    EXPECT_EQ(1u, tree.RootCountForTesting());
    ASSERT_NE(nullptr, tree.FindNode(400));
    EXPECT_EQ(L"game.exe", tree.FindNode(400)->exeName);
    ++orders;
  } while (std::next_permutation(order.begin(), order.end()) && orders < 5040);

  FakeSource failing = base;
  failing.ok = false;
  ProcessTree alone(&failing);
  EXPECT_FALSE(alone.AddDescendants(100));
  // After a failed snapshot the asked-for process is still a root, only without descendants.
  EXPECT_EQ(L"100", alone.GetTreeText(100));
}

KV_TEST_CHILD(ProcessTreeSleeper) {
  // Long enough to outlive the checks; the test kills the child, and without that it would end by
  // itself after a minute.
  Sleep(60000);
  return 0;
}

TEST(ProcessUtilitiesTest, RealProcesses) {
  const DWORD self = GetCurrentProcessId();
  const unsigned long long created = GetProcessCreateTime(self);
  EXPECT_NE(0u, created);
  EXPECT_TRUE(IsSameProcess(self, created));
  {
    DebugLines debug;
    // A time that is off by one stands for a pid that now belongs to another process, which must
    // be refused and logged.
    EXPECT_FALSE(IsSameProcess(self, created + 1));
    EXPECT_TRUE(debug.Has(L"pid repeat " + std::to_wstring(self)));
  }
  std::wstring name = GetProcessExeName(self);
  for (wchar_t& c : name) c = towlower(c);
  // Tied to the name of the test executable, so renaming that target means changing this line.
  EXPECT_EQ(L"processtreetests.exe", name);

  kvtest::ChildProcess child;
  ASSERT_TRUE(kvtest::StartTestChild(child, L"ProcessTreeSleeper"));
  const DWORD pid = child.pid();
  const unsigned long long childTime = GetProcessCreateTime(pid);
  // Equal is allowed, since two creation times may fall into the same clock step.
  EXPECT_GE(childTime, created);
  EXPECT_TRUE(IsSameProcess(pid, childTime));
  ProcessTree tree;
  ASSERT_TRUE(tree.AddDescendants(self));
  EXPECT_NE(nullptr, tree.FindNode(pid));
  child.Kill();  // waits for the end
  {
    DebugLines debug;
    EXPECT_FALSE(IsSameProcess(pid, childTime));
    // A process that has ended is a different case from a reused pid: the answer is false too, but
    // no repeat is logged.
    EXPECT_FALSE(debug.Has(L"pid repeat"));
  }
  // A pid that no process is expected to have: failure shows as time 0 and an empty name.
  EXPECT_EQ(0u, GetProcessCreateTime(0xFFFFFFF0u));
  EXPECT_EQ(L"", GetProcessExeName(0xFFFFFFF0u));
}

}  // namespace
