#pragma once
#include <windows.h>

#include "DMBase.h"
#include "DMCode.h"
#include "DMImage.h"
#include "DMSmartPtrT.h"
#include "DmMainDef.h"

namespace DM {

// A skin: something with a number of states that draws one state into a
// rectangle with an alpha. Skins are reference counted and live in the
// application's skin pool (DMApp::AddSkinPoolItem, DMApp::GetSkin); a holder
// that keeps one takes a reference (DMSmartPtrT).
//
// Skin kinds are classes registered under DMREG_Skin by their element name
// ("imglist", "img", "color"); a skin pool creates each definition through
// the registry and configures it with InitDMData.
//
// Draw and the size queries are callable from any thread; a reload (SetBitmap,
// UpdateSkin) swaps the picture under the skin's lock.
class DM_EXPORT IDMSkin : public DMBase {
  DMDECLARE_CLASS_NAME(DMBase, L"IDMSkin", DMREG_Skin)
 public:
  // The skin's id in its pool.
  virtual LPCWSTR GetName() = 0;
  // Whether the skin can draw (an image skin without a picture cannot).
  virtual bool IsValid() = 0;
  virtual int GetStates() = 0;
  // The size of one state; false for a state out of range.
  virtual bool GetStateSize(SIZE& size, int state = 0) = 0;
  // Draws the state into dest on hdc with alpha 0..255 (GDI+; the DC's
  // origin and clip apply). False, drawing nothing, for an empty rectangle
  // or a state out of range.
  virtual bool Draw(HDC hdc, const RECT& dest, int state, BYTE alpha = 0xFF) = 0;
  // Replaces the picture from encoded bytes of the given type ("png", ...);
  // DM_ECODE_NOTIMPL for skins without a picture.
  virtual DMCode SetBitmap(const void* buf, size_t size, LPCWSTR type) = 0;
  // The current picture (null for skins without one).
  virtual DMSmartPtrT<DMImage> GetImage() = 0;
  // wp: a list "type:name;type:name;" of resources that changed (LPCWSTR),
  // lp: its length plus one. A skin made from a listed resource reloads it.
  virtual DMCode UpdateSkin(WPARAM wp, LPARAM lp) = 0;
};

}  // namespace DM
