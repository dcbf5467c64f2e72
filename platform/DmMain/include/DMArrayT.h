#pragma once
#include <cstddef>
#include <utility>
#include <vector>

#include "KvVecT.h"

namespace DM {

// An ordered array with two hooks for derived classes:
// - EqualArrayObj decides whether two elements are the same; AddObj and
//   InsertObj refuse an element equal to one already present (by default
//   elements are compared with ==, or never equal when T has no ==);
// - PreArrayObjRemove runs for every element taken out, one at a time or all
//   at once (by default it does nothing), so an array of owned pointers frees
//   them there.
//
// A derived class whose removal hook frees elements calls RemoveAll() in its
// own destructor: by the time the base destructor runs, the derived hook is
// gone. Not synchronised: the owner locks when several threads use it.
template <class TObj>
class DMArrayT {
 public:
  DMArrayT() = default;
  DMArrayT(const DMArrayT&) = default;
  DMArrayT& operator=(const DMArrayT&) = default;

  virtual bool EqualArrayObj(const TObj& a, const TObj& b) {
    return KVBASE::EqualIfComparable(a, b);
  }
  virtual void PreArrayObjRemove(const TObj&) {}
  virtual ~DMArrayT() { m_objs.clear(); }

  size_t GetCount() const { return m_objs.size(); }
  bool IsEmpty() const { return m_objs.empty(); }
  bool IsValidIndex(int index) const {
    return index >= 0 && static_cast<size_t>(index) < m_objs.size();
  }

  // The element at index; index must be valid.
  TObj& GetObj(size_t index) { return m_objs[index]; }
  const TObj& GetObj(size_t index) const { return m_objs[index]; }
  // Copies the element at index into out; false for an invalid index.
  bool GetObj(int index, TObj& out) const {
    if (!IsValidIndex(index)) return false;
    out = m_objs[static_cast<size_t>(index)];
    return true;
  }
  TObj& operator[](size_t index) { return m_objs[index]; }
  const TObj& operator[](size_t index) const { return m_objs[index]; }

  // Index of the first element equal to obj (EqualArrayObj), or -1.
  int FindObj(const TObj& obj) {
    for (size_t i = 0; i < m_objs.size(); ++i) {
      if (EqualArrayObj(m_objs[i], obj)) return static_cast<int>(i);
    }
    return -1;
  }

  // Appends obj; returns its index, or -1 when an equal element is present
  // (obj then stays the caller's: the removal hook does not run for it).
  int AddObj(const TObj& obj) { return InsertObj(-1, obj); }

  // Inserts obj before index (-1 or past the end appends); index or -1.
  int InsertObj(int index, const TObj& obj) {
    if (FindObj(obj) >= 0) return -1;
    if (index < 0 || static_cast<size_t>(index) > m_objs.size())
      index = static_cast<int>(m_objs.size());
    m_objs.insert(m_objs.begin() + index, obj);
    return index;
  }

  // Replaces the element at index (the old one goes through the hook).
  bool SetObj(int index, const TObj& obj) {
    if (!IsValidIndex(index)) return false;
    TObj old = m_objs[static_cast<size_t>(index)];
    m_objs[static_cast<size_t>(index)] = obj;
    PreArrayObjRemove(old);
    return true;
  }

  // Removes the element at index; false for an invalid index. The element is
  // out of the array when the hook runs, so the hook may look at the array.
  bool RemoveObj(int index) {
    if (!IsValidIndex(index)) return false;
    TObj obj = m_objs[static_cast<size_t>(index)];
    m_objs.erase(m_objs.begin() + index);
    PreArrayObjRemove(obj);
    return true;
  }

  // Removes every element, from the first, each through the hook.
  void RemoveAll() {
    std::vector<TObj> objs;
    objs.swap(m_objs);
    for (const TObj& obj : objs) PreArrayObjRemove(obj);
  }

 protected:
  std::vector<TObj> m_objs;
};

}  // namespace DM
