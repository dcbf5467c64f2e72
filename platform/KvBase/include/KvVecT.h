#pragma once
#include <type_traits>
#include <utility>
#include <vector>

// A vector with two virtual hooks: an equality that refuses an element equal
// to one already present, and a removal hook called for every element taken
// out (one at a time or all at once). The default equality is operator==
// where the element type has one (pointers compare by address), and "never
// equal" otherwise.
//
// The removal hook runs after the element has left the vector, with the
// element moved out of it, so a hook may use the vector again. The
// destructor does not call it: a derived vector that must release its
// elements calls RemoveAll in its own destructor.
//
// Not thread-safe: the owner guards it.
namespace KVBASE {

namespace kvvec_detail {
template <class T, class = void>
struct HasEqual : std::false_type {};
template <class T>
struct HasEqual<T, decltype(void(std::declval<const T&>() == std::declval<const T&>()))>
    : std::true_type {};
template <class T>
bool Equal(const T& a, const T& b, std::true_type) {
  return static_cast<bool>(a == b);
}
template <class T>
bool Equal(const T&, const T&, std::false_type) {
  return false;
}
}  // namespace kvvec_detail

// a == b where T has an operator== (pointers compare by address), else
// false: the default "same element" of KvVecT and of the framework's array.
template <class T>
bool EqualIfComparable(const T& a, const T& b) {
  return kvvec_detail::Equal(a, b, kvvec_detail::HasEqual<T>());
}

template <class T>
class KvVecT {
 public:
  typedef std::vector<T> Vector;
  typedef typename Vector::iterator iterator;
  typedef typename Vector::const_iterator const_iterator;
  static const size_t npos = static_cast<size_t>(-1);

  KvVecT() {}
  KvVecT(const KvVecT& other) : m_items(other.m_items) {}
  KvVecT& operator=(const KvVecT& other) {
    m_items = other.m_items;
    return *this;
  }

 protected:
  virtual bool EqualObj(const T& a, const T& b) const { return EqualIfComparable(a, b); }
  virtual void OnRemove(const T& item) { (void)item; }

 public:
  virtual ~KvVecT() {}

  // Appends; refused (false) when an equal element is present.
  bool AddObj(const T& item) {
    if (FindObj(item) != npos) return false;
    m_items.push_back(item);
    return true;
  }
  // Inserts before index (an index past the end appends); refused like AddObj.
  bool InsertObj(size_t index, const T& item) {
    if (FindObj(item) != npos) return false;
    m_items.insert(index >= m_items.size() ? m_items.end() : m_items.begin() + index, item);
    return true;
  }
  // Index of the first element equal to item, by the equality hook; npos
  // when none.
  size_t FindObj(const T& item) const {
    for (size_t i = 0; i < m_items.size(); ++i) {
      if (EqualObj(m_items[i], item)) return i;
    }
    return npos;
  }
  // Removes the element at index with the hook; false for a bad index.
  bool RemoveObj(size_t index) {
    if (index >= m_items.size()) return false;
    T old = std::move(m_items[index]);
    m_items.erase(m_items.begin() + index);
    OnRemove(old);
    return true;
  }
  // Removes the first element equal to item, with the hook.
  bool RemoveObjByValue(const T& item) { return RemoveObj(FindObj(item)); }
  // Removes everything, first to last, each through the hook.
  void RemoveAll() {
    Vector old;
    old.swap(m_items);
    for (auto& item : old) OnRemove(item);
  }
  // Removal without the hook.
  bool EraseObj(size_t index) {
    if (index >= m_items.size()) return false;
    m_items.erase(m_items.begin() + index);
    return true;
  }
  void EraseAll() { m_items.clear(); }

  size_t GetCount() const { return m_items.size(); }
  bool IsEmpty() const { return m_items.empty(); }
  // Callers check the index against GetCount first.
  T& GetObj(size_t index) { return m_items[index]; }
  const T& GetObj(size_t index) const { return m_items[index]; }
  T& operator[](size_t index) { return m_items[index]; }
  const T& operator[](size_t index) const { return m_items[index]; }
  iterator begin() { return m_items.begin(); }
  iterator end() { return m_items.end(); }
  const_iterator begin() const { return m_items.begin(); }
  const_iterator end() const { return m_items.end(); }

 protected:
  Vector m_items;
};

template <class T>
const size_t KvVecT<T>::npos;

}  // namespace KVBASE
