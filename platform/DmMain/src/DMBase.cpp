/*
 * Answers class name and type queries through virtual calls; IsClass ignores case and rejects
 * null.
 */
#include "DMBase.h"

namespace DM {

DMBase::DMBase() {}
DMBase::~DMBase() {}

LPCWSTR DMBase::V_GetClassName() { return GetClassName(); }

bool DMBase::IsClass(LPCWSTR name) {
  return name != nullptr && _wcsicmp(name, GetClassName()) == 0;
}

int DMBase::V_GetClassType() { return GetClassType(); }

}  // namespace DM
