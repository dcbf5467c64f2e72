#pragma once
#include <windows.h>

#include <string>

#include "DMBase.h"
#include "DMCode.h"
#include "DmMainDef.h"

namespace DM {

// A resource object: answers resources by type and name ("layout"/"main",
// "png"/"btn_close", ...), optionally from a named theme (null: the current
// one). Registered under DMREG_Res; DMApp::LoadResPack creates one by class
// name (or the type's default class) and opens a pack with it.
//
// Results are DMCode values: 0 success, 1 failure (DM_ECODE_NOTIMPL for an
// operation the class does not offer). The framework calls the resource
// object from any thread, one call at a time (DMApp serialises them).
class DM_EXPORT IDMRes : public DMBase {
  DMDECLARE_CLASS_NAME(DMBase, L"IDMRes", DMREG_Res)
 public:
  // wp: the pack's path (LPCWSTR), lp: the pack's name (LPCWSTR).
  virtual DMCode OpenPack(WPARAM wp, LPARAM lp) = 0;
  virtual DMCode HasItem(LPCWSTR type, LPCWSTR name, LPCWSTR theme = nullptr) = 0;
  // The resource's size in bytes; failure for a missing or empty file.
  virtual DMCode ItemSize(LPCWSTR type, LPCWSTR name, ULONG& size, LPCWSTR theme = nullptr) = 0;
  // Reads the whole resource into buf; failure when buf is smaller.
  virtual DMCode ReadItem(LPCWSTR type, LPCWSTR name, void* buf, DWORD size,
                          LPCWSTR theme = nullptr) = 0;
  // The whole resource into out, its size and its bytes taken in one step:
  // a theme switched on another thread between a size and a read would pair
  // one theme's size with another theme's file (a read that fails, or bytes
  // padded or cut). Failure for a missing or empty file and, with a log
  // line, for one larger than maxSize; out is empty after any failure. The
  // default asks ItemSize, then ReadItem; a class whose entries can change
  // between two calls answers it under its own lock.
  virtual DMCode ReadWholeItem(LPCWSTR type, LPCWSTR name, std::string& out, ULONG maxSize,
                               LPCWSTR theme = nullptr);
  // wp: the theme index's path (LPCWSTR), lp: the theme's name (LPCWSTR).
  virtual DMCode AddTheme(WPARAM wp, LPARAM lp) = 0;
  // Makes the named theme current; oldName (may be null) receives the
  // previous name, whole, whatever its length. The resources that change
  // are reported through DMApp::UpdateSkin.
  virtual DMCode SwitchTheme(LPCWSTR name, std::wstring* oldName) = 0;
};

}  // namespace DM
