/*
 * Builds and edits trees of processes from Toolhelp snapshots and creation times, which it reads
 * through a ProcessSource. Nodes are linked by raw pointers: the root map holds the top nodes, and
 * each node leads to its first child and next sibling. Adding, merging and removing first locate
 * nodes with FindNode, then relink them, so a node must hang in exactly one place, either the map
 * or one parent's list. AddDescendants fills a tree in one go from a single snapshot, while the
 * other ways of adding read the system anew for each node.
 */
#include "ProcessTree.h"

#include <tlhelp32.h>
#include <wctype.h>

#include <algorithm>
#include <sstream>

#include "DebugHelper.h"
#include "KvHandle.h"

namespace {

class SystemProcessSource : public ProcessSource {
 public:
  bool Snapshot(std::vector<Entry>& out) override {
    out.clear();
    KVBASE::KvHandle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap.IsValid()) return false;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry)) {
      Entry e;
      e.pid = entry.th32ProcessID;
      e.parentPid = entry.th32ParentProcessID;
      e.exeFile = entry.szExeFile;
      out.push_back(std::move(e));
    }
    return true;
  }
  unsigned long long CreateTime(DWORD pid) override { return GetProcessCreateTime(pid); }
};

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

// The listed name of pid; empty when the source lists no such process.
std::wstring ListedExeName(ProcessSource& source, DWORD pid, bool* listed = nullptr) {
  std::vector<ProcessSource::Entry> entries;
  if (listed) *listed = false;
  // A failed snapshot looks the same as an unlisted pid, so IsSameProcess answers false for both.
  if (!source.Snapshot(entries)) return std::wstring();
  for (const ProcessSource::Entry& e : entries) {
    if (e.pid != pid) continue;
    if (listed) *listed = true;
    return e.exeFile;
  }
  return std::wstring();
}

// Parent before children, siblings in list order. Links are read after the visitor returns, so a
// visitor must not remove nodes. A false answer passes up through every level and ends the walk.
bool Walk(ProcessNode* node, int depth, const ProcessVisitor& visitor) {
  if (!visitor(node, depth)) return false;
  for (ProcessNode* c = node->firstChild; c; c = c->nextSibling) {
    if (!Walk(c, depth + 1, visitor)) return false;
  }
  return true;
}

// Searches strictly below node; node itself is not compared, so callers test it themselves.
ProcessNode* FindBelow(ProcessNode* node, DWORD pid) {
  for (ProcessNode* c = node->firstChild; c; c = c->nextSibling) {
    if (c->pid == pid) return c;
    if (ProcessNode* found = FindBelow(c, pid)) return found;
  }
  return nullptr;
}

// Brackets appear only around existing children. For 1000 with children 1001 and 1002, and 1005
// under 1001, the recursion writes 1000, then "(", then 1001(1005), a comma, 1002 and ")".
void WriteText(const ProcessNode* node, std::wostringstream& out) {
  out << node->pid;
  if (!node->firstChild) return;
  out << L'(';
  for (const ProcessNode* c = node->firstChild; c; c = c->nextSibling) {
    if (c != node->firstChild) out << L',';
    WriteText(c, out);
  }
  out << L')';
}

}  // namespace

ProcessSource& ProcessSource::System() {
  static SystemProcessSource source;
  return source;
}

unsigned long long GetProcessCreateTime(DWORD pid) {
  KVBASE::KvHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
  if (!process.IsValid()) return 0;
  FILETIME created = {}, exited = {}, kernel = {}, user = {};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. High 1 and
  // low 5 give 4294967301.
  return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::wstring GetProcessExeName(DWORD pid) { return ListedExeName(ProcessSource::System(), pid); }

bool IsSameProcess(DWORD pid, unsigned long long createTime) {
  bool listed = false;
  ListedExeName(ProcessSource::System(), pid, &listed);
  if (!listed) return false;
  // A process that can't be opened has time 0 here, so it matches only a createTime that was also
  // recorded as 0.
  if (GetProcessCreateTime(pid) == createTime) return true;
  DebugHelper::FmtDebugOut(L"pid repeat %d\n", static_cast<int>(pid));
  return false;
}

// The source is borrowed, not owned: one passed in must outlive the tree.
ProcessTree::ProcessTree(ProcessSource* source)
    : m_source(source ? source : &ProcessSource::System()) {}

ProcessTree::~ProcessTree() { Clear(); }

// Takes a whole snapshot just to find one name. Code that already holds an entry uses the other
// overload.
ProcessNode* ProcessTree::MakeNode(DWORD pid, ProcessNode* parent) {
  return MakeNode(pid, parent, m_source->CreateTime(pid), ListedExeName(*m_source, pid));
}

ProcessNode* ProcessTree::MakeNode(DWORD pid, ProcessNode* parent, unsigned long long createTime,
                                   const std::wstring& exeFile) {
  ProcessNode* node = new ProcessNode;
  node->pid = pid;
  node->createTime = createTime;
  node->exeName = Lower(exeFile);
  node->parent = parent;
  return node;
}

// Walks to the end of the list so that children keep the order they were added in. It does not
// detach child from an earlier place; the caller takes a former root out of the map.
void ProcessTree::Append(ProcessNode* parent, ProcessNode* child) {
  child->parent = parent;
  child->nextSibling = nullptr;
  ProcessNode** slot = &parent->firstChild;
  while (*slot) slot = &(*slot)->nextSibling;
  *slot = child;
}

void ProcessTree::FreeSubtree(ProcessNode* node) {
  ProcessNode* c = node->firstChild;
  while (c) {
    // Read before the recursion, which deletes c. Nothing here unlinks node from its parent or the
    // map, so callers do that or drop the map entries themselves.
    ProcessNode* next = c->nextSibling;
    FreeSubtree(c);
    c = next;
  }
  delete node;
}

ProcessNode* ProcessTree::AddRoot(DWORD pid) {
  // Only the map's keys are checked, so a pid that already sits deeper in another tree still gets
  // a second node as a root.
  if (HasRoot(pid)) return nullptr;
  ProcessNode* node = MakeNode(pid, nullptr);
  m_roots[pid] = node;
  return node;
}

bool ProcessTree::AddChild(DWORD parentPid, DWORD childPid) {
  ProcessNode* parent = FindNode(parentPid);
  if (!parent || FindNode(childPid)) return false;
  Append(parent, MakeNode(childPid, parent));
  return true;
}

// Three cases: an unknown child is created under the parent, a root child is moved with its whole
// subtree, and a child that has a parent is refused. With roots 1000 and 1001, AddProcess(1000,
// 1001) leaves the single tree 1000(1001).
bool ProcessTree::AddProcess(DWORD parentPid, DWORD childPid) {
  if (parentPid == childPid) {
    DebugHelper::FmtDebugOut(L"[host process]refuse process as its own parent: pid:%d\n",
                             static_cast<int>(childPid));
    return false;
  }
  bool childIsRoot = false;
  ProcessNode* child = FindNode(childPid, &childIsRoot);
  ProcessNode* parent = FindNode(parentPid);
  if (!child) {
    if (!parent) {
      DebugHelper::FmtDebugOut(
          L"[host process]find no parent node in process tree: parentPid: %d, childPid:%d\n",
          static_cast<int>(parentPid), static_cast<int>(childPid));
      AddRoot(parentPid);
      // Recurses once at most, since the parent is now a root and will be found.
      return AddProcess(parentPid, childPid);
    }
    Append(parent, MakeNode(childPid, parent));
    return true;
  }
  if (!childIsRoot) {
    DebugHelper::FmtDebugOut(L"\n[host process]error! childPid:%d already have parentPid:%d\n",
                             static_cast<int>(childPid),
                             static_cast<int>(child->parent ? child->parent->pid : 0));
    return false;
  }
  if (parent && FindBelow(child, parentPid)) {
    DebugHelper::FmtDebugOut(
        L"[host process]refuse a cycle: parentPid:%d lies below childPid:%d\n",
        static_cast<int>(parentPid), static_cast<int>(childPid));
    return false;
  }
  // Can't give null: FindNode found the pid nowhere, so it is no key either.
  if (!parent) parent = AddRoot(parentPid);
  // Only the map entry goes; the node lives on and is owned through its new parent.
  m_roots.erase(childPid);
  Append(parent, child);
  return true;
}

ProcessNode* ProcessTree::FindNode(DWORD pid, bool* isRoot) const {
  if (isRoot) *isRoot = false;
  for (const auto& root : m_roots) {
    if (root.second->pid == pid) {
      if (isRoot) *isRoot = true;
      return root.second;
    }
    if (ProcessNode* found = FindBelow(root.second, pid)) return found;
  }
  return nullptr;
}

ProcessNode* ProcessTree::GetRoot(DWORD pid) const {
  ProcessNode* node = FindNode(pid);
  while (node && node->parent) node = node->parent;
  return node;
}

bool ProcessTree::ForEach(const ProcessVisitor& visitor) const {
  for (const auto& root : m_roots) {
    // A visitor's false also skips the remaining trees, not just the current one.
    if (!Walk(root.second, 1, visitor)) break;
  }
  return true;
}

void ProcessTree::WalkTree(DWORD pid, const ProcessVisitor& visitor) const {
  if (ProcessNode* node = FindNode(pid)) Walk(node, 1, visitor);
}

std::vector<DWORD> ProcessTree::GetTreePids(DWORD pid) const {
  std::vector<DWORD> pids;
  WalkTree(pid, [&pids](ProcessNode* node, int) {
    pids.push_back(node->pid);
    return true;
  });
  return pids;
}

std::wstring ProcessTree::GetTreeText(DWORD pid) const {
  ProcessNode* node = FindNode(pid);
  if (!node) return std::wstring();
  std::wostringstream out;
  WriteText(node, out);
  return out.str();
}

void ProcessTree::RemoveTree(DWORD pid) {
  bool isRoot = false;
  // Removes the first match in search order. If pid is root 200 and also lies below root 100, the
  // node below 100 goes and root 200 stays.
  ProcessNode* node = FindNode(pid, &isRoot);
  if (!node) return;
  if (isRoot) {
    m_roots.erase(pid);
  } else {
    // slot points at the link that leads to node, be it firstChild or a sibling's nextSibling, so
    // one assignment unlinks either. Removing 1002 from 1001, 1002, 1003 makes 1001 point to 1003.
    ProcessNode** slot = &node->parent->firstChild;
    while (*slot && *slot != node) slot = &(*slot)->nextSibling;
    if (*slot) *slot = node->nextSibling;
  }
  FreeSubtree(node);
}

void ProcessTree::Clear() {
  for (auto& root : m_roots) FreeSubtree(root.second);
  m_roots.clear();
}

bool ProcessTree::AddDescendants(DWORD rootPid) {
  // The null for an existing root is ignored; the children are then added to that tree.
  AddRoot(rootPid);
  const unsigned long long rootTime = m_source->CreateTime(rootPid);
  std::vector<ProcessSource::Entry> entries;
  if (!m_source->Snapshot(entries)) return false;
  struct Candidate {
    // Points into entries, which must therefore stay unchanged until the loop below ends.
    const ProcessSource::Entry* entry;
    unsigned long long createTime;
  };
  std::vector<Candidate> later;
  for (const ProcessSource::Entry& e : entries) {
    const unsigned long long t = m_source->CreateTime(e.pid);
    // A parent pid may have been reused: if root 1000 was created at 500, a process of time 300
    // naming parent 1000 came from an earlier owner of that pid. The test also drops root itself
    // and processes with time 0.
    if (t > rootTime) later.push_back({&e, t});
  }
  std::stable_sort(later.begin(), later.end(), [](const Candidate& a, const Candidate& b) {
    return a.createTime < b.createTime;
  });
  // Oldest first attaches every chain at once; processes created within one
  // clock tick of each other share a time, so passes repeat while one of
  // them still finds its parent.
  for (bool added = true; added && !later.empty();) {
    added = false;
    for (auto it = later.begin(); it != later.end();) {
      ProcessNode* parent = FindNode(it->entry->parentPid);
      if (!parent || FindNode(it->entry->pid)) {
        // With its parent known, the pid is already in the forest and the entry is done with.
        // Without a parent it stays for the next pass: if 1005 and its parent 1001 share a time
        // and 1005 is listed first, pass one adds 1001 and pass two 1005.
        it = parent ? later.erase(it) : it + 1;
        continue;
      }
      // Time and name come from the data already read, which saves a snapshot per node.
      Append(parent, MakeNode(it->entry->pid, parent, it->createTime, it->entry->exeFile));
      added = true;
      it = later.erase(it);
    }
  }
  return true;
}
