#include "KvRegMgr.h"

#include <cwchar>

#include "DMLogDispatch.h"

namespace {

const wchar_t kLogFile[] = L"..\\..\\..\\Plugins\\Korvane\\src\\Common\\KvRegMgr";

}  // namespace

KvRegMgr::KvRegMgr() = default;

// The map's destructor does not run the removal hook; every item (and with
// it every helper copy) is destroyed here.
KvRegMgr::~KvRegMgr() { RemoveAll(); }

void KvRegMgr::OnRemove(KvRegTypeItem* const& item) { delete item; }

KvRegTypeItem* KvRegMgr::FindItem(int RegType) const {
  KvRegTypeItem* item = nullptr;
  return GetObjByKey(RegType, item) ? item : nullptr;
}

void KvRegMgr::LogUnknownType(LPCWSTR func, int line, int RegType) {
  DM::DMLogDispatch::LogW(4, func, kLogFile, line, L"RegType:%d未注册", RegType);
}

int KvRegMgr::Register(DM::IDMReg& reg, bool bReplace, bool bMakeDefault) {
  const int type = reg.GetClassType();
  KvRegTypeItem* item = FindItem(type);
  if (item == nullptr) {
    item = new (std::nothrow) KvRegTypeItem();
    if (item == nullptr) return 1;
    AddKey(type, item);
  }

  DM::IDMReg* probe = &reg;
  size_t existing = item->FindObj(probe);
  if (existing != KvRegTypeItem::npos) {
    if (!bReplace) return 400;
    item->RemoveObj(existing);
  }

  DM::IDMReg* copy = reg.Clone();
  if (copy == nullptr) return 1;
  if (!item->AddObj(copy)) {
    delete copy;
    return 1;
  }
  if (bMakeDefault) {
    LPCWSTR name = reg.GetClassName();
    item->SetDefClassName(name ? name : L"");
  }
  return 0;
}

int KvRegMgr::CreateRegObj(void** ppObj, LPCWSTR lpszClassName, int RegType) {
  DM::DMLogDispatch::LogW(1, L"KvRegMgr::CreateRegObj", kLogFile, __LINE__,
                          L"[start]lpszClassName:%s,RegType:%d\n",
                          lpszClassName ? lpszClassName : L"", RegType);
  KvRegTypeItem* item = FindItem(RegType);
  if (item == nullptr) {
    LogUnknownType(L"KvRegMgr::CreateRegObj", __LINE__, RegType);
    return 1;
  }
  std::wstring name = (lpszClassName && *lpszClassName) ? lpszClassName : item->GetDefClassName();
  if (ppObj == nullptr) return 401;
  if (item->IsEmpty()) return 402;

  size_t index = item->FindByClassName(name.c_str());
  if (index == KvRegTypeItem::npos) return 1;
  void* obj = item->GetObj(index)->CreateObject();
  // A helper that could not make its object must not look like a success:
  // the caller would store a null manager and carry on as if it existed.
  if (obj == nullptr) return 1;
  *ppObj = obj;
  return 0;
}

int KvRegMgr::UnRegister(LPCWSTR lpszClassName, int RegType) {
  KvRegTypeItem* item = FindItem(RegType);
  if (item == nullptr) {
    LogUnknownType(L"KvRegMgr::UnRegister", __LINE__, RegType);
    return 1;
  }
  if (lpszClassName == nullptr) return 1;
  size_t index = item->FindByClassName(lpszClassName);
  if (index == KvRegTypeItem::npos) return 1;
  item->RemoveObj(index);
  return 0;
}

int KvRegMgr::SetDefRegObj(LPCWSTR lpszClassName, int RegType) {
  KvRegTypeItem* item = FindItem(RegType);
  if (item == nullptr) {
    LogUnknownType(L"KvRegMgr::SetDefRegObj", __LINE__, RegType);
    return 1;
  }
  LPCWSTR name = lpszClassName ? lpszClassName : L"";
  // Exact comparison on purpose: a default that differs only in case is
  // stored again in the new spelling.
  if (item->GetDefClassName() == name) return 403;
  if (item->FindByClassName(name) == KvRegTypeItem::npos) return 1;
  item->SetDefClassName(name);
  return 0;
}

int KvRegMgr::GetDefRegObj(std::wstring& szDefClsName, int RegType) {
  KvRegTypeItem* item = FindItem(RegType);
  if (item == nullptr) {
    LogUnknownType(L"KvRegMgr::GetDefRegObj", __LINE__, RegType);
    return 1;
  }
  szDefClsName = item->GetDefClassName();
  return 0;
}
