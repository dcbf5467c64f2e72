#pragma once
#include <cstddef>
#include <vector>

namespace DM {

// A plain growable array (argument lists and the like); no hooks, duplicates
// allowed. Not synchronised.
template <class T>
class CArray {
 public:
  CArray() = default;

  int GetCount() const { return static_cast<int>(m_data.size()); }
  int GetSize() const { return GetCount(); }
  bool IsEmpty() const { return m_data.empty(); }

  // Appends and returns the new element's index.
  int Add(const T& value) {
    m_data.push_back(value);
    return GetCount() - 1;
  }
  // Inserts before index (clamped to 0..count).
  void InsertAt(int index, const T& value) {
    if (index < 0) index = 0;
    if (index > GetCount()) index = GetCount();
    m_data.insert(m_data.begin() + index, value);
  }
  bool RemoveAt(int index) {
    if (index < 0 || index >= GetCount()) return false;
    m_data.erase(m_data.begin() + index);
    return true;
  }
  void RemoveAll() { m_data.clear(); }

  // index must be valid.
  T& GetAt(int index) { return m_data[static_cast<size_t>(index)]; }
  const T& GetAt(int index) const { return m_data[static_cast<size_t>(index)]; }
  void SetAt(int index, const T& value) { m_data[static_cast<size_t>(index)] = value; }
  T& operator[](int index) { return GetAt(index); }
  const T& operator[](int index) const { return GetAt(index); }

  T* GetData() { return m_data.data(); }
  const T* GetData() const { return m_data.data(); }

 private:
  std::vector<T> m_data;
};

}  // namespace DM
