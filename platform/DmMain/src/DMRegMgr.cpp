/*
 * Keeps class helpers in lists keyed by registration type and gives out clones, not the stored
 * pointers. Register clones its argument into the list of its type, so this object owns what it
 * holds and deletes it on replacement, UnRegister or Clear. A type gets its map entry the first
 * time Register sees a named helper of it; until then UnRegister, the default calls and FindHelper
 * fail for that type.
 */
#include "DMRegMgr.h"

#include "DMLogDispatch.h"
#include "DMStringUtil.h"

namespace DM {

DMRegMgr::~DMRegMgr() { Clear(); }

void DMRegMgr::Clear() {
  for (auto& type : m_types) {
    for (IDMReg* helper : type.second.helpers) delete helper;
    type.second.helpers.clear();
  }
  m_types.clear();
}

// Base class and class name must both match, so one class name can be held twice under different
// bases. Searches by name alone then take the one registered earlier. A null base counts as equal
// to an empty one.
bool DMRegMgr::Equal(const IDMReg& a, const IDMReg& b) {
  LPCWSTR ba = a.GetBaseClassName();
  LPCWSTR bb = b.GetBaseClassName();
  bool basesEqual = (str::IsEmpty(ba) && str::IsEmpty(bb)) || (ba && bb && _wcsicmp(ba, bb) == 0);
  return basesEqual && str::IEquals(a.GetClassName(), b.GetClassName());
}

DMCode DMRegMgr::Register(const IDMReg& helper, bool replace, bool makeDefault) {
  LPCWSTR name = helper.GetClassName();
  if (str::IsEmpty(name)) {
    DMLOG(4, L"[dmreg] a class without a name cannot be registered");
    return DM_ECODE_FAIL;
  }
  Entry& entry = m_types[helper.GetClassType()];
  for (size_t i = 0; i < entry.helpers.size(); ++i) {
    if (!Equal(*entry.helpers[i], helper)) continue;
    if (!replace) return DM_ECODE_REG_EXISTS;
    delete entry.helpers[i];
    entry.helpers.erase(entry.helpers.begin() + static_cast<long>(i));
    // One equal helper at most can be present, since each insertion passes this check. The
    // replacement goes to the end of the list.
    break;
  }
  IDMReg* copy = helper.Clone();
  if (copy == nullptr) return DM_ECODE_FAIL;
  entry.helpers.push_back(copy);
  if (makeDefault) entry.defName = name;
  return DM_ECODE_OK;
}

DMCode DMRegMgr::UnRegister(LPCWSTR className, int type) {
  auto it = m_types.find(type);
  if (it == m_types.end()) {
    DMLOG(4, L"[dmreg] RegType %d is not registered", type);
    return DM_ECODE_FAIL;
  }
  if (className == nullptr) return DM_ECODE_FAIL;
  std::vector<IDMReg*>& helpers = it->second.helpers;
  for (size_t i = 0; i < helpers.size(); ++i) {
    if (str::IEquals(helpers[i]->GetClassName(), className)) {
      delete helpers[i];
      helpers.erase(helpers.begin() + static_cast<long>(i));
      return DM_ECODE_OK;
    }
  }
  return DM_ECODE_FAIL;
}

DMCode DMRegMgr::SetDefRegObj(LPCWSTR className, int type) {
  auto it = m_types.find(type);
  if (it == m_types.end()) {
    DMLOG(4, L"[dmreg] RegType %d is not registered", type);
    return DM_ECODE_FAIL;
  }
  std::wstring name = className ? className : L"";
  // Case matters here but not in the search below: with default "Button", asking for "button" goes
  // on and stores the new spelling.
  if (it->second.defName == name) return DM_ECODE_REG_ISDEFAULT;
  for (IDMReg* helper : it->second.helpers) {
    if (str::IEquals(helper->GetClassName(), name.c_str())) {
      it->second.defName = name;
      return DM_ECODE_OK;
    }
  }
  return DM_ECODE_FAIL;
}

DMCode DMRegMgr::GetDefRegObj(std::wstring& className, int type) {
  auto it = m_types.find(type);
  if (it == m_types.end()) {
    DMLOG(4, L"[dmreg] RegType %d is not registered", type);
    return DM_ECODE_FAIL;
  }
  className = it->second.defName;
  return DM_ECODE_OK;
}

DMCode DMRegMgr::FindHelper(LPCWSTR className, int type, bool hasOut,
                            std::unique_ptr<IDMReg>& helper) {
  auto it = m_types.find(type);
  if (it == m_types.end()) {
    DMLOG(4, L"[dmreg] RegType %d is not registered", type);
    return DM_ECODE_FAIL;
  }
  std::wstring name = str::IsEmpty(className) ? it->second.defName : std::wstring(className);
  // Tested before the empty list, so a caller without an output gets NOOUT even when no helper is
  // left.
  if (!hasOut) return DM_ECODE_REG_NOOUT;
  if (it->second.helpers.empty()) return DM_ECODE_REG_EMPTY;
  for (IDMReg* h : it->second.helpers) {
    if (!name.empty() && str::IEquals(h->GetClassName(), name.c_str())) {
      // The clone belongs to the caller and outlives a later UnRegister.
      helper.reset(h->Clone());
      return helper ? DM_ECODE_OK : DM_ECODE_FAIL;
    }
  }
  return DM_ECODE_FAIL;
}

}  // namespace DM
