#pragma once
#include <windows.h>

#include <string>

#include "DMLock.h"
#include "DmMainDef.h"
#include "IDMSkin.h"

namespace DM {

// A picture cut into states laid side by side, left to right, each
// Width / states pixels wide ("imglist"; "img" is the same with one state).
//
// Attributes: "id" (name), "src" ("type:name" of a resource of the pack),
// "file" (a PNG on disk, relative paths against the application folder),
// "states" (1 or more, default 1), "margin" ("l,t,r,b": the borders keep
// their size and the middle stretches when drawn bigger; default none: the
// whole state stretches).
//
// A PNG from "src" or "file" is read and its size checked when the skin is
// defined, but decoded only when it is first drawn or its pixels are asked
// for, once: a window's layout defines many skins that its first paint never
// shows, and decoding is most of what defining them costs. A picture whose
// data then fails to decode is logged and draws nothing.
class DM_EXPORT DMImgListSkin : public IDMSkin {
  DMDECLARE_CLASS_NAME(IDMSkin, L"imglist", DMREG_Skin)
 public:
  DMImgListSkin();
  ~DMImgListSkin() override;

  LPCWSTR GetName() override;
  bool IsValid() override;
  int GetStates() override;
  bool GetStateSize(SIZE& size, int state = 0) override;
  bool Draw(HDC hdc, const RECT& dest, int state, BYTE alpha = 0xFF) override;
  DMCode SetBitmap(const void* buf, size_t size, LPCWSTR type) override;
  DMSmartPtrT<DMImage> GetImage() override;
  DMCode UpdateSkin(WPARAM wp, LPARAM lp) override;

  DMCode SetAttribute(LPCWSTR name, LPCWSTR value, bool loading) override;
  // Loads the picture named by "src" or "file".
  DMCode OnFinished(DMXmlNode& node) override;

  // Takes the picture and the state count in one step (file skins that are
  // registered again); false when states is below 1 or wider than the image.
  bool Reset(const DMSmartPtrT<DMImage>& image, int states);
  // Reloads the picture from "src" or "file".
  DMCode Reload();

 private:
  // The picture's width, decoded or not; 0 without one. Under m_lock.
  int WidthLocked() const;
  // Decodes the pending bytes, if any. Under m_lock.
  void DecodePendingLocked();

  DMLock m_lock;
  std::wstring m_name;
  std::wstring m_src;
  std::wstring m_file;
  int m_states = 1;
  RECT m_margin = {0, 0, 0, 0};
  DMSmartPtrT<DMImage> m_image;
  // Encoded bytes waiting for their first use, with the size their header
  // gives.
  std::string m_pending;
  SIZE m_pendingSize = {0, 0};
};

// "img": one state by default.
class DM_EXPORT DMImgSkin : public DMImgListSkin {
  DMDECLARE_CLASS_NAME(DMImgListSkin, L"img", DMREG_Skin)
};

}  // namespace DM
