#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "KvExport.h"

// One process in a ProcessTree. Children form a singly linked list in the
// order they were added.
struct ProcessNode {
  DWORD pid = 0;
  // GetProcessTimes' creation time (100-ns units since 1601); 0 when the
  // process could not be opened.
  unsigned long long createTime = 0;
  // The snapshot's executable file name, lower-cased; empty when the pid was
  // not listed.
  std::wstring exeName;
  ProcessNode* parent = nullptr;
  ProcessNode* firstChild = nullptr;
  ProcessNode* nextSibling = nullptr;
};

// Called for a node with its depth (1 for the node a walk starts from);
// answering false ends the whole walk.
using ProcessVisitor = std::function<bool(ProcessNode* node, int depth)>;

// What a tree reads of the system: the process list and creation times.
// System() answers the real one (Toolhelp and GetProcessTimes); tests pass
// their own to build trees from lists of their choosing. Any thread.
class KV_EXPORT ProcessSource {
 public:
  struct Entry {
    DWORD pid = 0;
    DWORD parentPid = 0;
    std::wstring exeFile;  // as listed, not lower-cased
  };
  virtual ~ProcessSource() = default;
  // The processes in the order the system lists them; false when no
  // snapshot could be taken.
  virtual bool Snapshot(std::vector<Entry>& out) = 0;
  virtual unsigned long long CreateTime(DWORD pid) = 0;
  static ProcessSource& System();
};

// Creation time of a process, 0 when it can't be opened or read.
KV_EXPORT unsigned long long GetProcessCreateTime(DWORD pid);
// The executable name of pid as a fresh snapshot lists it (unchanged case);
// empty when not listed or no snapshot.
KV_EXPORT std::wstring GetProcessExeName(DWORD pid);
// Whether pid still names the process created at createTime. A listed pid
// whose time differs was reused by another process ("pid repeat" debug line).
KV_EXPORT bool IsSameProcess(DWORD pid, unsigned long long createTime);

// A forest of processes, one tree per root, keyed (and walked) by root pid
// in ascending order. It owns every node reachable from its roots. A pid can
// be a root and also sit deeper in another tree: lookups take the first
// match in search order (roots ascending, each root before its subtree,
// depth first).
//
// No lock: one thread at a time (the hall's trees live on the UI thread).
class KV_EXPORT ProcessTree {
 public:
  // source null: the system's processes.
  explicit ProcessTree(ProcessSource* source = nullptr);
  ~ProcessTree();
  ProcessTree(const ProcessTree&) = delete;
  ProcessTree& operator=(const ProcessTree&) = delete;

  // A new root for pid; null (nothing changed) when pid is a key already.
  ProcessNode* AddRoot(DWORD pid);
  // Adds child under parent when the parent is somewhere in the forest and
  // the child nowhere.
  bool AddChild(DWORD parentPid, DWORD childPid);
  // Records that parent created child, merging trees: a root child moves
  // under the parent (a parent not known becomes a new root). False and
  // nothing changed when the child already has a parent, when the two are
  // one process, or when the parent lies in the child's own tree: moving it
  // there would make a cycle that no walk ever leaves.
  bool AddProcess(DWORD parentPid, DWORD childPid);
  ProcessNode* FindNode(DWORD pid, bool* isRoot = nullptr) const;
  bool HasRoot(DWORD pid) const { return m_roots.count(pid) != 0; }
  ProcessNode* GetRoot(DWORD pid) const;
  // Every tree, roots ascending; always true.
  bool ForEach(const ProcessVisitor& visitor) const;
  // The subtree of pid's node (not its whole tree).
  void WalkTree(DWORD pid, const ProcessVisitor& visitor) const;
  std::vector<DWORD> GetTreePids(DWORD pid) const;
  // "1000(1001(1005),1002)"; empty when pid is nowhere.
  std::wstring GetTreeText(DWORD pid) const;
  void RemoveTree(DWORD pid);
  void Clear();

  // Fills the tree with root and every listed process created after it
  // whose creator chain leads to it. Entries are taken oldest first (a
  // parent is older than its child), so the system's listing order can't
  // leave a living child out. False (the tree holds root alone) when no
  // snapshot could be taken.
  bool AddDescendants(DWORD rootPid);

  size_t RootCountForTesting() const { return m_roots.size(); }

 private:
  ProcessNode* MakeNode(DWORD pid, ProcessNode* parent);
  ProcessNode* MakeNode(DWORD pid, ProcessNode* parent, unsigned long long createTime,
                        const std::wstring& exeFile);
  static void Append(ProcessNode* parent, ProcessNode* child);
  static void FreeSubtree(ProcessNode* node);

  ProcessSource* m_source;
  std::map<DWORD, ProcessNode*> m_roots;
};
