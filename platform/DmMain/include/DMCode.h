#pragma once
// Result codes and registration types shared by every part of the framework.
// Failures are reported by these values; nothing in the framework throws.

namespace DM {

using DMCode = int;

enum DMCodeValue : int {
  DM_ECODE_OK = 0,
  DM_ECODE_FAIL = 1,
  // Attribute handlers: the value was stored; when not loading, the owner
  // repaints itself (2), its parent (3) or lays itself out again (4).
  DM_ECODE_NOXMLLOADREFRESH = 2,
  DM_ECODE_NOXMLLOADPARENTREFRESH = 3,
  DM_ECODE_NOXMLRELAYOUT = 4,
  // The object does not offer this operation.
  DM_ECODE_NOTIMPL = 5,
  // Class registry.
  DM_ECODE_REG_EXISTS = 400,     // an equal class is registered and replacing was not asked
  DM_ECODE_REG_NOOUT = 401,      // no out-pointer
  DM_ECODE_REG_EMPTY = 402,      // the type is known but holds no class
  DM_ECODE_REG_ISDEFAULT = 403,  // the class already is the type's default
};

inline bool DMSUCCEEDED(DMCode code) { return code == DM_ECODE_OK; }

// Registration types of the class registry (DMApp::Register and friends).
enum DMRegType : int {
  DMREG_Unknown = 0,
  DMREG_Window = 4,   // windows and controls, created by layouts by element name
  DMREG_Skin = 5,     // skin kinds, created by skin pools by element name
  DMREG_Res = 7,      // resource-pack classes (IDMRes)
  DMREG_Layout = 11,  // layout containers
};

}  // namespace DM
