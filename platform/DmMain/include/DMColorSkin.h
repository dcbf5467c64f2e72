#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "DMAttributeDispatch.h"
#include "DMLock.h"
#include "DmMainDef.h"
#include "IDMSkin.h"

namespace DM {

// A flat box for simple backgrounds ("color"): each state fills the
// rectangle with one colour and may draw a border.
//
// Attributes: "id"; "clrbg" (colours per state, separated by ";"),
// "clrborder" (the same, optional), "border" (border width in pixels,
// default 1 when "clrborder" is given), "size" ("w,h", the natural size,
// default 0,0), "states" (default: the longest colour list). A state beyond
// a list uses that list's last colour.
class DM_EXPORT DMColorSkin : public IDMSkin {
  DMDECLARE_CLASS_NAME(IDMSkin, L"color", DMREG_Skin)
 public:
  DMColorSkin();
  ~DMColorSkin() override;

  LPCWSTR GetName() override;
  bool IsValid() override;
  int GetStates() override;
  bool GetStateSize(SIZE& size, int state = 0) override;
  bool Draw(HDC hdc, const RECT& dest, int state, BYTE alpha = 0xFF) override;
  DMCode SetBitmap(const void* buf, size_t size, LPCWSTR type) override;
  DMSmartPtrT<DMImage> GetImage() override;
  DMCode UpdateSkin(WPARAM wp, LPARAM lp) override;

  DMCode SetAttribute(LPCWSTR name, LPCWSTR value, bool loading) override;

  // The colours of a state (false when out of range).
  bool GetStateColors(int state, DMColor& bg, DMColor& border, int& borderWidth);

 private:
  static bool ParseList(LPCWSTR value, std::vector<DMColor>& out);

  DMLock m_lock;
  std::wstring m_name;
  std::vector<DMColor> m_bg;
  std::vector<DMColor> m_border;
  int m_borderWidth = -1;  // -1: not given
  int m_states = 0;        // 0: not given
  SIZE m_size = {0, 0};
};

}  // namespace DM
