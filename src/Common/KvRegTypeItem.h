#pragma once
#include <windows.h>

#include <string>

#include "IDMReg.h"
#include "KvExport.h"
#include "KvVecT.h"

// The classes registered under one RegType: copies of their class helpers in
// registration order (owned: every helper that leaves the list is destroyed)
// and the type's default class name.
//
// Two helpers are equal when their class names match and their base names
// match (both absent, or equal), ignoring case; the list refuses a helper
// equal to one it holds. Not synchronised: KvRegMgr's owner uses it on the UI
// thread.
class KV_EXPORT KvRegTypeItem : public KVBASE::KvVecT<DM::IDMReg*> {
 public:
  KvRegTypeItem();
  ~KvRegTypeItem() override;
  KvRegTypeItem(const KvRegTypeItem&) = delete;
  KvRegTypeItem& operator=(const KvRegTypeItem&) = delete;

  // Index of the first helper whose class name equals name ignoring case;
  // npos when none (also for a null name).
  size_t FindByClassName(LPCWSTR name) const;

  const std::wstring& GetDefClassName() const { return m_szDefClsName; }
  void SetDefClassName(const std::wstring& name) { m_szDefClsName = name; }

 protected:
  bool EqualObj(DM::IDMReg* const& a, DM::IDMReg* const& b) const override;
  void OnRemove(DM::IDMReg* const& item) override;

 private:
  std::wstring m_szDefClsName;
};
