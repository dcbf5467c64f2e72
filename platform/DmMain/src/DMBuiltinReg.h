#pragma once
// The framework's own window classes register themselves here at load
// time; the application object adds them to its registry when it is made.
// Each class writes DM_BUILTIN_REG(Class) once in its source file.
#include "DMRegMgr.h"
#include "IDMReg.h"

namespace DM {

class DMBuiltinReg {
 public:
  // Keeps helper (never freed: it lives as long as the DLL).
  explicit DMBuiltinReg(IDMReg* helper);
  // Registers every class recorded so far (replacing equal ones).
  static void RegisterAll(DMRegMgr& reg);
};

}  // namespace DM

#define DM_BUILTIN_REG(cls) \
  static ::DM::DMBuiltinReg s_dmBuiltinReg_##cls(new ::DM::DMRegHelperT<cls>());
