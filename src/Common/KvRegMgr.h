#pragma once
#include <windows.h>

#include <string>

#include "IDMReg.h"
#include "KvExport.h"
#include "KvMapT.h"
#include "KvRegTypeItem.h"

// The module's registry of creatable classes by type number (RegType), kept
// apart from the framework's class registry. Every manager is created through
// it, so a host can replace a manager's class, or add the class of type 99,
// before the module creates its managers.
//
// Result codes: 0 done; 1 the type has no entry, the class is not registered
// under it, or the list refused the copy; 400 an equal class is registered
// and replacing was not asked for; 401 no out-pointer; 402 the type has an
// entry but no class; 403 the class already is the type's default.
//
// An entry is made by the first registration of its type and lives as long
// as the registry, so unregistering a type's last class leaves an empty
// entry that still knows its default name.
//
// UI thread only (the start-up and shut-down phases, and host calls made
// before them); there is no lock.
class KV_EXPORT KvRegMgr : public KVBASE::KvMapT<int, KvRegTypeItem*> {
 public:
  KvRegMgr();
  ~KvRegMgr() override;
  KvRegMgr(const KvRegMgr&) = delete;
  KvRegMgr& operator=(const KvRegMgr&) = delete;

  // Keeps a copy (Clone) of reg under its GetClassType; the caller keeps its
  // own helper. An equal class already there is refused (400) unless
  // bReplace, which destroys it, so the replacement ends up last.
  // bMakeDefault makes the class the type's default.
  int Register(DM::IDMReg& reg, bool bReplace, bool bMakeDefault);
  // Creates an object of the named class (null or empty: the type's default)
  // from the first helper of that name; *ppObj receives it with the one
  // reference the caller owns.
  int CreateRegObj(void** ppObj, LPCWSTR lpszClassName, int RegType);
  // Destroys the first helper of that name; the default name is kept.
  int UnRegister(LPCWSTR lpszClassName, int RegType);
  // Makes a registered class the default; the name is stored as given.
  int SetDefRegObj(LPCWSTR lpszClassName, int RegType);
  int GetDefRegObj(std::wstring& szDefClsName, int RegType);

 protected:
  void OnRemove(KvRegTypeItem* const& item) override;

 private:
  KvRegTypeItem* FindItem(int RegType) const;
  static void LogUnknownType(LPCWSTR func, int line, int RegType);
};
