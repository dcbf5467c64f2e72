#pragma once
#include <functional>
#include <map>
#include <utility>

// An ordered map (key order, by Compare) with a virtual hook called for every
// value it removes. A derived table overrides OnRemove to release what the
// values own (delete a pointer, close a window, drop a reference).
//
// The hook runs after the entry has left the map, with the value moved out
// of it, so a hook may use the map again (look up, add, remove others).
// RemoveKey and RemoveAll call it; EraseKey, EraseAll and Erase(iterator)
// take entries out without it. The destructor does not call it: a derived
// table that must release its values calls RemoveAll in its own destructor
// (a virtual call from the base destructor would not reach it).
//
// Not thread-safe: the owner guards it.
namespace KVBASE {

template <class K, class V, class Compare = std::less<K>>
class KvMapT {
 public:
  typedef std::map<K, V, Compare> Map;
  typedef typename Map::iterator iterator;
  typedef typename Map::const_iterator const_iterator;

  KvMapT() {}
  KvMapT(const KvMapT& other) : m_map(other.m_map) {}
  KvMapT& operator=(const KvMapT& other) {
    m_map = other.m_map;
    return *this;
  }

 protected:
  // Called for each value that RemoveKey or RemoveAll takes out.
  virtual void OnRemove(const V& value) { (void)value; }

 public:
  virtual ~KvMapT() {}

  // Adds key -> value; refused (false) when the key is present, which leaves
  // the old value in place.
  bool AddKey(const K& key, const V& value) { return m_map.emplace(key, value).second; }
  // Adds or replaces; a replaced value goes through the removal hook.
  void SetKey(const K& key, const V& value) {
    auto it = m_map.find(key);
    if (it == m_map.end()) {
      m_map.emplace(key, value);
      return;
    }
    V old = std::move(it->second);
    it->second = value;
    OnRemove(old);
  }
  bool IsKeyExist(const K& key) const { return m_map.find(key) != m_map.end(); }
  // Copies the value out; false (and out untouched) for a missing key.
  bool GetObjByKey(const K& key, V& out) const {
    auto it = m_map.find(key);
    if (it == m_map.end()) return false;
    out = it->second;
    return true;
  }
  // The stored value or null; valid until the entry is removed.
  V* FindObj(const K& key) {
    auto it = m_map.find(key);
    return it == m_map.end() ? nullptr : &it->second;
  }
  const V* FindObj(const K& key) const {
    auto it = m_map.find(key);
    return it == m_map.end() ? nullptr : &it->second;
  }

  // Removes with the hook; false for a missing key.
  bool RemoveKey(const K& key) {
    auto it = m_map.find(key);
    if (it == m_map.end()) return false;
    V old = std::move(it->second);
    m_map.erase(it);
    OnRemove(old);
    return true;
  }
  // Removes everything, in key order, each value through the hook.
  void RemoveAll() {
    Map old;
    old.swap(m_map);
    for (auto& kv : old) OnRemove(kv.second);
  }
  // Removal without the hook.
  bool EraseKey(const K& key) { return m_map.erase(key) != 0; }
  iterator Erase(iterator it) { return m_map.erase(it); }
  void EraseAll() { m_map.clear(); }

  size_t GetCount() const { return m_map.size(); }
  bool IsEmpty() const { return m_map.empty(); }
  iterator begin() { return m_map.begin(); }
  iterator end() { return m_map.end(); }
  const_iterator begin() const { return m_map.begin(); }
  const_iterator end() const { return m_map.end(); }
  const Map& GetMap() const { return m_map; }

 protected:
  Map m_map;
};

}  // namespace KVBASE
