#include "KvRegTypeItem.h"

#include <cwchar>

namespace {

// A helper may answer a null class name; it then matches only the empty name.
LPCWSTR NameOrEmpty(LPCWSTR name) { return name ? name : L""; }

}  // namespace

KvRegTypeItem::KvRegTypeItem() = default;

// The base's destructor does not run the removal hook, so the helpers are
// released here.
KvRegTypeItem::~KvRegTypeItem() { RemoveAll(); }

size_t KvRegTypeItem::FindByClassName(LPCWSTR name) const {
  if (name == nullptr) return npos;
  for (size_t i = 0; i < m_items.size(); ++i) {
    DM::IDMReg* reg = m_items[i];
    if (reg && _wcsicmp(NameOrEmpty(reg->GetClassName()), name) == 0) return i;
  }
  return npos;
}

bool KvRegTypeItem::EqualObj(DM::IDMReg* const& a, DM::IDMReg* const& b) const {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  LPCWSTR base_a = a->GetBaseClassName();
  LPCWSTR base_b = b->GetBaseClassName();
  if ((base_a == nullptr) != (base_b == nullptr)) return false;
  if (base_a && _wcsicmp(base_a, base_b) != 0) return false;
  return _wcsicmp(NameOrEmpty(a->GetClassName()), NameOrEmpty(b->GetClassName())) == 0;
}

void KvRegTypeItem::OnRemove(DM::IDMReg* const& item) { delete item; }
