/*
 * Stores skins in named pools, both kept in the order they were added, which is also the search
 * order. Pool names and skin ids compare without case. Add creates a missing pool, Find resolves
 * "pool:id" or a bare id, and Remove deletes what Find would return.
 */
#include "DMSkinPool.h"

#include "DMStringUtil.h"

namespace DM {

DMSkinPool::Pool* DMSkinPool::FindPool(const std::wstring& name) {
  for (Pool& p : m_pools) {
    if (_wcsicmp(p.name.c_str(), name.c_str()) == 0) return &p;
  }
  return nullptr;
}

DMSkinPool::Entry* DMSkinPool::FindEntry(Pool& pool, const std::wstring& id) {
  for (Entry& e : pool.skins) {
    if (_wcsicmp(e.id.c_str(), id.c_str()) == 0) return &e;
  }
  return nullptr;
}

void DMSkinPool::Add(const std::wstring& pool, const std::wstring& id, const std::wstring& def,
                     IDMSkin* skin) {
  Pool* p = FindPool(pool);
  if (p == nullptr) {
    m_pools.push_back(Pool{pool, {}});
    // Taken after the push_back, which may move the pools and invalidate earlier pointers into the
    // vector.
    p = &m_pools.back();
  }
  Entry* e = FindEntry(*p, id);
  // Replacing in place keeps the entry's position in the search order.
  if (e) {
    e->def = def;
    e->skin = skin;
    return;
  }
  Entry entry;
  entry.id = id;
  entry.def = def;
  entry.skin = skin;
  p->skins.push_back(entry);
}

IDMSkin* DMSkinPool::FindIn(const std::wstring& pool, const std::wstring& id) {
  Pool* p = FindPool(pool);
  Entry* e = p ? FindEntry(*p, id) : nullptr;
  return e ? e->skin.get() : nullptr;
}

bool DMSkinPool::HasSame(const std::wstring& pool, const std::wstring& id,
                         const std::wstring& def) {
  Pool* p = FindPool(pool);
  Entry* e = p ? FindEntry(*p, id) : nullptr;
  // The definition text must match exactly, case included, and a skin that is no longer valid does
  // not count.
  return e && e->def == def && e->skin && e->skin->IsValid();
}

IDMSkin* DMSkinPool::Find(LPCWSTR name) {
  if (str::IsEmpty(name)) return nullptr;
  std::wstring full = name;
  // Splits at the first colon: "a:b:c" means id "b:c" in pool "a". If that finds nothing, the
  // whole text is tried as an id.
  size_t colon = full.find(L':');
  if (colon != std::wstring::npos) {
    IDMSkin* skin = FindIn(full.substr(0, colon), full.substr(colon + 1));
    if (skin) return skin;
  }
  for (Pool& p : m_pools) {
    Entry* e = FindEntry(p, full);
    if (e) return e->skin.get();
  }
  return nullptr;
}

bool DMSkinPool::Remove(LPCWSTR name) {
  IDMSkin* skin = Find(name);
  if (skin == nullptr) return false;
  // Searches by pointer, since the same id may exist in several pools.
  for (Pool& p : m_pools) {
    for (size_t i = 0; i < p.skins.size(); ++i) {
      if (p.skins[i].skin.get() == skin) {
        p.skins.erase(p.skins.begin() + static_cast<long>(i));
        return true;
      }
    }
  }
  return false;
}

void DMSkinPool::Collect(std::vector<DMSmartPtrT<IDMSkin>>& out) {
  for (Pool& p : m_pools) {
    for (Entry& e : p.skins) out.push_back(e.skin);
  }
}

void DMSkinPool::Clear() { m_pools.clear(); }

}  // namespace DM
