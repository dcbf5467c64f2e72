#pragma once
#include <windows.h>

#include "DMCode.h"
#include "DMDataBase.h"
#include "DmMainDef.h"

namespace DM {

// The registrable base: reference counted (DMRefNum), configurable from XML
// (DMDataBase), and able to answer its class information. Every class that
// a registry creates by name declares three static functions, GetClassName,
// GetBaseClassName and GetClassType, and answers the same values through the
// virtual V_GetClassName / IsClass / V_GetClassType. DMDECLARE_CLASS_NAME
// writes all six:
//
//   class KvCfgMgr : public DM::DMBase {
//     DMDECLARE_CLASS_NAME(DM::DMBase, L"KvCfgMgr", 100)
//     ...
//   };
//
// IsClass compares without regard to case and asks the base class when the
// name is not its own, so an object answers true for every class it is.
class DM_EXPORT DMBase : public DMDataBase {
 public:
  DMBase();
  ~DMBase() override;

  static LPCWSTR GetClassName() { return L"DMBase"; }
  static LPCWSTR GetBaseClassName() { return nullptr; }
  static int GetClassType() { return DMREG_Unknown; }

  virtual LPCWSTR V_GetClassName();
  virtual bool IsClass(LPCWSTR name);
  virtual int V_GetClassType();
};

}  // namespace DM

// Class information of a registrable class; thebase is its direct base class
// (whose class-name function gives the registered base name).
#define DMDECLARE_CLASS_NAME(thebase, classname, classtype) \
  DMDECLARE_CLASS_NAME_EX(thebase, classname, thebase::GetClassName(), classtype)

// The same with an explicit registered base name (an interface name such as
// "IDataReport" that is not a class of the chain).
#define DMDECLARE_CLASS_NAME_EX(thebase, classname, basename, classtype) \
 public:                                                                 \
  static LPCWSTR GetClassName() { return classname; }                    \
  static LPCWSTR GetBaseClassName() { return basename; }                 \
  static int GetClassType() { return (classtype); }                      \
  LPCWSTR V_GetClassName() override { return GetClassName(); }           \
  bool IsClass(LPCWSTR name) override {                                  \
    if (name && _wcsicmp(name, GetClassName()) == 0) return true;        \
    return thebase::IsClass(name);                                       \
  }                                                                      \
  int V_GetClassType() override { return GetClassType(); }
