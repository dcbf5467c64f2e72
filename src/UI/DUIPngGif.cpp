/*
 * Cuts a skin's picture into one bitmap per state and hands these to the GIF control as frames.
 * SetAttribute starts LoadFrames for the skin or changes the delay, and passes other attributes to
 * the base. LoadFrames replaces the old frames, sizes the canvas to one state and starts the
 * animation.
 */
#include "DUIPngGif.h"

#include <algorithm>
#include <cstring>

#include "DMApp.h"
#include "DMAttributeDispatch.h"
#include "DMLogDispatch.h"

namespace DMAttr {
DMAttrValueInit(DUIPngGifAttr, SKIN_pnggifskin)
DMAttrValueInit(DUIPngGifAttr, uint_elapse)
}  // namespace DMAttr

namespace DM {

DUIPngGif::DUIPngGif() : m_nFrameDelay(10) {}
DUIPngGif::~DUIPngGif() = default;

DMCode DUIPngGif::SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) {
  if (pszAttribute && _wcsicmp(pszAttribute, DMAttr::DUIPngGifAttr::SKIN_pnggifskin) == 0) {
    return LoadFrames(pszValue ? pszValue : L"") ? DM_ECODE_OK : DM_ECODE_FAIL;
  }
  if (pszAttribute && _wcsicmp(pszAttribute, DMAttr::DUIPngGifAttr::uint_elapse) == 0) {
    unsigned int delay = 0;
    // A missing, unreadable or zero delay is ignored and the present one stays, yet the attribute
    // still counts as handled.
    if (!DMAttributeDispatch::ParseUInt(pszValue, delay) || delay == 0) return DM_ECODE_OK;
    m_nFrameDelay = static_cast<WORD>(delay);
    for (stDMAnimateFrame& frame : m_arrFrames) frame.nDelay = m_nFrameDelay;
    return DM_ECODE_OK;
  }
  return DUIGif::SetAttribute(pszAttribute, pszValue, bLoadXml);
}

bool DUIPngGif::LoadFrames(LPCWSTR skinName) {
  IDMSkin* skin = g_pDMApp->GetSkin(skinName);
  DMSmartPtrT<DMImage> image = skin ? skin->GetImage() : DMSmartPtrT<DMImage>();
  if (!skin || !image) {
    DMLOG(3, L"[pnggif] skin %s has no picture", skinName);
    return false;
  }
  SIZE size = {0, 0};
  const int states = skin->GetStates();
  // These checks come before Clear, so a skin that fails them leaves the present frames as they
  // are.
  if (states <= 0 || !skin->GetStateSize(size, 0) || size.cx <= 0 || size.cy <= 0) return false;
  Clear();
  // States lie side by side; a picture shorter or narrower than the states
  // claim gives no frame rather than reading past its rows.
  const int w = static_cast<int>(size.cx);
  const int h = std::min(static_cast<int>(size.cy), image->Height());
  // With 4 states of 32 pixels and a picture 100 wide, 3 frames are made, as the fourth would need
  // 128.
  for (int i = 0; i < states && (i + 1) * w <= image->Width(); ++i) {
    DMSmartPtrT<DMImage> bitmap = DMImage::Create(w, h);
    if (!bitmap) break;
    for (int y = 0; y < h; ++y) {
      // The source steps by the whole picture's width, the target by one state's: for state 2, row
      // 1, width 32 and a picture of 128, pixels are read from 192 and written from 32.
      std::memcpy(bitmap->MutablePixels() + static_cast<size_t>(y) * w,
                  image->Pixels() + static_cast<size_t>(y) * image->Width() + static_cast<size_t>(i) * w,
                  sizeof(uint32_t) * static_cast<size_t>(w));
    }
    stDMAnimateFrame frame;
    frame.pBitmap = bitmap;
    frame.nWidth = static_cast<WORD>(w);
    frame.nHeight = static_cast<WORD>(h);
    frame.nDelay = m_nFrameDelay;
    frame.nDisposal = 2;
    m_arrFrames.push_back(frame);
  }
  if (m_arrFrames.empty()) return false;
  m_nFrameCount = static_cast<int>(m_arrFrames.size());
  m_pCanvas = DMRender::CreateCanvas(w, h);
  m_rcFrame.SetRect(0, 0, w, h);
  m_nCurFrame = -1;
  Start();
  return true;
}

}  // namespace DM
