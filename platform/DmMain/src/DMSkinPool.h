#pragma once
// Named pools of skins. Not synchronised; DMAppImpl holds its lock.
#include <windows.h>

#include <string>
#include <vector>

#include "DMSmartPtrT.h"
#include "IDMSkin.h"

namespace DM {

class DMSkinPool {
 public:
  // Adds skin under id to the pool, replacing a skin of that id there.
  // def is the definition text, kept to recognise a repeated definition.
  void Add(const std::wstring& pool, const std::wstring& id, const std::wstring& def,
           IDMSkin* skin);
  // The skin of that id in that pool (exact pool, id without case).
  IDMSkin* FindIn(const std::wstring& pool, const std::wstring& id);
  // Whether the pool holds id with exactly this definition.
  bool HasSame(const std::wstring& pool, const std::wstring& id, const std::wstring& def);
  // "pool:id" in that pool, else id in any pool (pools and skins in the
  // order they were added).
  IDMSkin* Find(LPCWSTR name);
  bool Remove(LPCWSTR name);
  void Collect(std::vector<DMSmartPtrT<IDMSkin>>& out);
  void Clear();

 private:
  struct Entry {
    std::wstring id;
    std::wstring def;
    DMSmartPtrT<IDMSkin> skin;
  };
  struct Pool {
    std::wstring name;
    std::vector<Entry> skins;
  };
  Pool* FindPool(const std::wstring& name);
  Entry* FindEntry(Pool& pool, const std::wstring& id);

  std::vector<Pool> m_pools;
};

}  // namespace DM
