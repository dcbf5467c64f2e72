#pragma once
// The framework's class registry: helpers by registration type, each type
// with a default class name. Not synchronised; DMAppImpl holds its lock.
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DMCode.h"
#include "IDMReg.h"

namespace DM {

class DMRegMgr {
 public:
  DMRegMgr() = default;
  ~DMRegMgr();
  DMRegMgr(const DMRegMgr&) = delete;
  DMRegMgr& operator=(const DMRegMgr&) = delete;

  DMCode Register(const IDMReg& helper, bool replace, bool makeDefault);
  DMCode UnRegister(LPCWSTR className, int type);
  DMCode SetDefRegObj(LPCWSTR className, int type);
  DMCode GetDefRegObj(std::wstring& className, int type);
  // The steps of CreateRegObj that need the registry: resolves the class
  // (the default for a null or empty name) and hands out a copy of its
  // helper, so the object is made after the lock is released.
  DMCode FindHelper(LPCWSTR className, int type, bool hasOut, std::unique_ptr<IDMReg>& helper);
  void Clear();

 private:
  struct Entry {
    std::vector<IDMReg*> helpers;  // owned, in registration order
    std::wstring defName;
  };
  static bool Equal(const IDMReg& a, const IDMReg& b);

  std::map<int, Entry> m_types;
};

}  // namespace DM
