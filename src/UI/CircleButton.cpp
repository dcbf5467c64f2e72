/*
 * Draws a button's skin cut out by the alpha of a second picture. Once SetAttribute has stored a
 * mask skin, ProcessDuiMessage takes over the background painting: PaintMasked draws the face into
 * a canvas of its own, ApplyMask weights the pixels there, and the result is blended onto the
 * target. The separate canvas keeps the mask from cutting into what is already drawn behind the
 * button.
 */
#include "CircleButton.h"

#include <algorithm>

#include "DMApp.h"
#include "DMLogDispatch.h"
#include "IDMCanvas.h"

namespace DMAttr {
DMAttrValueInit(CircleButtonAttr, SKIN_maskskin)
}  // namespace DMAttr

CircleButton::CircleButton() : m_loggedMismatch{0, 0} {}
CircleButton::~CircleButton() = default;

DM::DMCode CircleButton::SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) {
  if (pszAttribute && _wcsicmp(pszAttribute, DMAttr::CircleButtonAttr::SKIN_maskskin) == 0) {
    m_pMaskSkin = g_pDMApp->GetSkin(pszValue ? pszValue : L"");
    // No repaint is asked for while the layout loads; a later change of the mask needs one to
    // become visible.
    if (!bLoadXml) DM_Invalidate();
    return DM::DM_ECODE_OK;
  }
  return DUIButton::SetAttribute(pszAttribute, pszValue, bLoadXml);
}

BOOL CircleButton::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  // In this framework message wParam carries a canvas, not the device context of the plain window
  // message.
  if (uMsg == WM_ERASEBKGND && m_pMaskSkin) {
    lResult = PaintMasked(reinterpret_cast<DM::IDMCanvas*>(wParam));
    return TRUE;
  }
  return DUIButton::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

bool CircleButton::ApplyMask(uint32_t* face, int width, int height, const DM::DMImage& mask) {
  // The mask is read by its own rows: a mask of another size must never be
  // walked with the face's row length.
  const int cols = std::min(width, mask.Width());
  const int rows = std::min(height, mask.Height());
  const uint32_t* mp = mask.Pixels();
  for (int y = 0; y < rows; ++y) {
    // Each picture steps by its own width. With a face 40 wide and a mask 32 wide, row 2 starts at
    // face pixel 80 and mask pixel 64, and columns 32 to 39 stay untouched.
    uint32_t* row = face + static_cast<size_t>(y) * width;
    const uint32_t* mrow = mp + static_cast<size_t>(y) * mask.Width();
    for (int x = 0; x < cols; ++x) {
      const unsigned m = mrow[x] >> 24;
      if (m == 255) continue;
      if (m == 0) {
        row[x] = 0;
        continue;
      }
      const uint32_t p = row[x];
      // The colours shrink together with the alpha, as premultiplied pixels need: with m 128 a
      // channel of 200 becomes 100 (100.39 truncated). The face's own alpha is replaced by m.
      const double k = m / 255.0;
      const auto scale = [&](int shift) {
        return static_cast<uint32_t>(static_cast<double>((p >> shift) & 0xFF) * k) << shift;
      };
      row[x] = (static_cast<uint32_t>(m) << 24) | scale(16) | scale(8) | scale(0);
    }
  }
  return mask.Width() == width && mask.Height() == height;
}

BOOL CircleButton::PaintMasked(DM::IDMCanvas* pCanvas) {
  if (!pCanvas) return FALSE;
  const CRect rc = m_rcWindow;
  const int w = rc.Width();
  const int h = rc.Height();
  if (w <= 0 || h <= 0) return TRUE;
  DM::DMSmartPtrT<DM::IDMCanvas> face = DM::DMRender::CreateCanvas(w, h);
  if (!face) return TRUE;
  if (m_pSkin) {
    int state = GetSkinState();
    // A skin with fewer states than the button falls back to its first: state 3 of a three-state
    // skin is out of range and draws state 0.
    if (state >= m_pSkin->GetStates()) state = 0;
    const CRect local(0, 0, w, h);
    face->DrawSkin(m_pSkin, &local, state, m_Style.byAlpha);
  }
  DM::DMSmartPtrT<DM::DMImage> mask = m_pMaskSkin->GetImage();
  if (mask) {
    GdiFlush();  // the skin was drawn through the DC: its pixels must be in the bits

    const bool same = ApplyMask(reinterpret_cast<uint32_t*>(face->GetPixelBits()), w, h, *mask);
    // Painting repeats often, so a mismatch is logged again only when the face size changes. The
    // initial 0 x 0 never equals a real size, because empty sizes have returned above.
    if (!same && (m_loggedMismatch.cx != w || m_loggedMismatch.cy != h)) {
      m_loggedMismatch = SIZE{w, h};
      DMLOG(3, L"[circlebutton] mask %dx%d differs from the button's %dx%d; the rest stays unmasked",
            mask->Width(), mask->Height(), w, h);
    }
  }
  const CRect src(0, 0, w, h);
  pCanvas->AlphaBlend(face, &src, &rc, 255);
  return TRUE;
}
