#pragma once
#include <cstdint>

#include "DMImage.h"
#include "DUIButton.h"
#include "KvExport.h"

namespace DMAttr {
class KV_EXPORT CircleButtonAttr {
 public:
  static LPCWSTR SKIN_maskskin;  // the mask whose alpha cuts the face out
};
}  // namespace DMAttr

// A button whose face is cut out by the alpha of a mask picture ("maskskin"):
// round head portraits. The face (the button's skin in its current state)
// is drawn into a canvas of the client size and every pixel is weighted by
// the mask pixel of the same row and column; clicks and the rest are the
// framework button's. Without a mask the button draws as the framework's.
//
// UI thread only.
class KV_EXPORT CircleButton : public DM::DUIButton {
  DMDECLARE_CLASS_NAME(DM::DUIButton, L"CircleButton", DM::DMREG_Window)
 public:
  CircleButton();
  ~CircleButton() override;
  CircleButton(const CircleButton&) = delete;
  CircleButton& operator=(const CircleButton&) = delete;

  DM::DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml = false) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  DM::IDMSkin* GetMaskSkin() const { return m_pMaskSkin.get(); }

  // Weights face (width x height pixels, 0xAARRGGBB, top row first) by the
  // alpha m of the mask pixel at the same row and column: m 0 clears the
  // pixel, m 255 keeps it, otherwise blue, green and red become channel x
  // m / 255 (truncated) and alpha becomes m. Face pixels the mask does not
  // cover stay as they are. False when the sizes differ (the overlap is
  // still applied).
  static bool ApplyMask(uint32_t* face, int width, int height, const DM::DMImage& mask);

 private:
  BOOL PaintMasked(DM::IDMCanvas* pCanvas);

  DM::DMSmartPtrT<DM::IDMSkin> m_pMaskSkin;
  SIZE m_loggedMismatch;  // the face size last named in a mismatch line
};
