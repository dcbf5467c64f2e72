/*
 * Plays an animation whose frames come from an image resource, an image file or the states of a
 * skin. Both loaders, LoadFromMemory and LoadFromSkin, fill m_arrFrames, let PrepareCanvas size
 * one shared canvas, and then either start playing or show the first frame. While playing,
 * NextFrame composes a frame onto that canvas and ScheduleNext arms a timer for its delay, whose
 * WM_TIMER leads back to NextFrame. Painting only copies the canvas, so frame changes and repaints
 * do not depend on each other. m_bPlaying says that playback is wanted, m_bTimerArmed that a tick
 * is really pending.
 */
#include "DUIGif.h"

#include <memory>

#include "DMBuiltinReg.h"
#include "DMCtrlUtil.h"
#include "DMFileHelper.h"
#include "DMGdiplus.h"

namespace DM {
namespace {

constexpr UINT_PTR kFrameTimer = 0x5CB2;
// GIFs in the wild often say 0 or 1 (hundredths) and mean "as fast as the
// viewer goes"; browsers show those at 100 ms.
constexpr WORD kMinDelay = 2;
constexpr WORD kFastDelayReplacement = 10;
// Refuse absurd animations before decoding them all into memory.
constexpr UINT kMaxFrames = 2000;
constexpr long long kMaxFramePixels = 64LL * 1024 * 1024;

// Turns an encoded picture into full-size frames. On false, out may already hold some frames, so
// callers must discard it.
bool DecodeFrames(const void* buf, size_t size, std::vector<stDMAnimateFrame>& out) {
  out.clear();
  // Declared before the bitmap so that it is released after it: GDI+ may go on reading the stream
  // for as long as the bitmap lives.
  KVBASE::KvComPtr<IStream> stream = ImageStream(buf, size);
  if (!stream) return false;
  std::unique_ptr<Gdiplus::Bitmap> bmp(Gdiplus::Bitmap::FromStream(stream.Get()));
  if (!bmp || bmp->GetLastStatus() != Gdiplus::Ok) return false;
  UINT w = bmp->GetWidth();
  UINT h = bmp->GetHeight();
  // The upper limit also keeps both sizes within the WORD fields of the frame.
  if (w == 0 || h == 0 || w > 16384 || h > 16384) return false;
  UINT frames = 1;
  GUID dim = Gdiplus::FrameDimensionTime;
  UINT dims = bmp->GetFrameDimensionsCount();
  if (dims > 0) {
    std::vector<GUID> ids(dims);
    if (bmp->GetFrameDimensionsList(ids.data(), dims) == Gdiplus::Ok) {
      dim = ids[0];
      frames = bmp->GetFrameCount(&dim);
      if (frames == 0) frames = 1;
    }
  }
  // The cast comes first so that the product is computed in 64 bits. The limit is 67108864 pixels
  // over all frames: at 1000x1000, 67 frames pass and 68 are refused.
  if (frames > kMaxFrames || static_cast<long long>(frames) * w * h > kMaxFramePixels) {
    DMLOG(3, L"[dmgif] animation of %u frames of %ux%u refused", frames, w, h);
    return false;
  }
  // Frame delays, in hundredths of a second, one 32-bit value per frame.
  std::vector<UINT> delays(frames, kFastDelayReplacement);
  UINT propSize = bmp->GetPropertyItemSize(PropertyTagFrameDelay);
  // The size covers the PropertyItem header and the values behind it, hence a raw byte buffer
  // instead of a plain PropertyItem.
  if (propSize >= sizeof(Gdiplus::PropertyItem)) {
    std::vector<BYTE> raw(propSize);
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(raw.data());
    if (bmp->GetPropertyItem(PropertyTagFrameDelay, propSize, item) == Gdiplus::Ok && item->value) {
      // The length is in bytes. Frames beyond the stored values keep the default delay set above.
      UINT n = item->length / 4;
      const UINT* v = static_cast<const UINT*>(item->value);
      for (UINT i = 0; i < frames && i < n; ++i) delays[i] = v[i];
    }
  }
  for (UINT i = 0; i < frames; ++i) {
    // A frame that cannot be selected ends the loop but not the load: the frames decoded before it
    // are still used.
    if (frames > 1 && bmp->SelectActiveFrame(&dim, i) != Gdiplus::Ok) break;
    DMSmartPtrT<DMImage> img = DMImage::Create(static_cast<int>(w), static_cast<int>(h));
    if (!img) return false;
    Gdiplus::Rect rc(0, 0, static_cast<INT>(w), static_cast<INT>(h));
    Gdiplus::BitmapData data = {};
    data.Width = w;
    data.Height = h;
    data.Stride = static_cast<INT>(w * 4);
    data.PixelFormat = PixelFormat32bppARGB;
    data.Scan0 = img->MutablePixels();
    // With the user buffer flag GDI+ converts straight into the pixels of img, so Scan0, the
    // stride and the format must describe that memory exactly.
    if (bmp->LockBits(&rc, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                      PixelFormat32bppARGB, &data) != Gdiplus::Ok) {
      return false;
    }
    bmp->UnlockBits(&data);
    stDMAnimateFrame f;
    f.pBitmap = img;
    f.nWidth = static_cast<WORD>(w);
    f.nHeight = static_cast<WORD>(h);
    UINT d = delays[i];
    // A stored 0 or 1 becomes 10, which is 100 ms; 2 stays at 20 ms; anything above 65535 is cut
    // to fit the WORD.
    f.nDelay = static_cast<WORD>(d < kMinDelay ? kFastDelayReplacement : (d > 0xFFFF ? 0xFFFF : d));
    f.nDisposal = 2;  // GDI+ hands every frame over whole
    out.push_back(f);
  }
  return !out.empty();
}

}  // namespace

DUIGif::DUIGif()
    : m_nFrameCount(0),
      m_nCurFrame(-1),
      m_bPlaying(false),
      m_bTimerArmed(false),
      m_bFromSkin(false),
      m_bAutoStart(true),
      m_nLoop(0),
      m_nLoopsDone(0),
      m_nStripDelay(10) {}

DUIGif::~DUIGif() = default;

DMCode DUIGif::SetAttribute(LPCWSTR name, LPCWSTR value, bool bLoadXml) {
  if (!ctl::IsOneOf(name, {L"src", L"file", L"frameskin", L"framedelay", L"bautostart", L"loop"}))
    return DUIWindow::SetAttribute(name, value, bLoadXml);
  OnAttributeStart(name, value, bLoadXml);
  DMCode code = DM_ECODE_OK;
  int n = 0;
  bool b = false;
  if (ctl::IsOneOf(name, {L"src", L"file", L"frameskin"})) {
    // While XML loads, the source is only remembered, so that framedelay, bautostart or loop still
    // count when they stand after it. There is one slot: the last of src, file and frameskin wins.
    if (bLoadXml) {
      m_strPendingName = name;
      m_strPendingValue = ctl::Safe(value);
    } else if (!LoadSource(name, value)) {
      code = DM_ECODE_FAIL;
    }
  } else if (ctl::Is(name, L"framedelay")) {
    if (ctl::Int(value, n) && n > 0 && n <= 0xFFFF) {
      m_nStripDelay = static_cast<WORD>(n);
      // Frames of a strip that exist already take it too.
      if (m_bFromSkin) {
        for (stDMAnimateFrame& f : m_arrFrames) f.nDelay = m_nStripDelay;
      }
    } else {
      code = ctl::Bad(this, name, value);
    }
  } else if (ctl::Is(name, L"loop")) {
    // Zero means no limit, as NextFrame only compares the loop count when m_nLoop is above 0.
    if (ctl::Int(value, n) && n >= 0)
      m_nLoop = n;
    else
      code = ctl::Bad(this, name, value);
  } else {
    if (ctl::Bool(value, b))
      m_bAutoStart = b;
    else
      code = ctl::Bad(this, name, value);
  }
  if (code == DM_ECODE_OK && !bLoadXml) DM_Invalidate();
  return OnAttributeFinished(name, value, bLoadXml, code);
}

bool DUIGif::LoadSource(LPCWSTR name, LPCWSTR value) {
  if (ctl::Is(name, L"src")) {
    std::wstring v = ctl::Safe(value);
    // The value splits at the first colon: "gif:wait" asks for "wait" under "gif". A missing colon
    // or an empty first part counts as not found.
    size_t colon = v.find(L':');
    std::string bytes;
    if (colon == std::wstring::npos || colon == 0 ||
        !DMSUCCEEDED(
            g_pDMApp->GetResBuf(v.substr(0, colon).c_str(), v.substr(colon + 1).c_str(), bytes))) {
      DMLOG(3, L"[dmgif] \"%s\": resource \"%s\" not found", GetName(), v.c_str());
      return false;
    }
    return LoadFromMemory(bytes.data(), bytes.size());
  }
  if (ctl::Is(name, L"file")) return LoadFromFile(value);
  DMSmartPtrT<IDMSkin> skin;
  return ctl::Skin(this, skin, name, value) && LoadFromSkin(skin, m_nStripDelay);
}

DMCode DUIGif::OnFinished(DMXmlNode& XmlNode) {
  DMCode code = DUIWindow::OnFinished(XmlNode);
  if (!m_strPendingName.empty()) {
    std::wstring name = m_strPendingName;
    std::wstring value = m_strPendingValue;
    // Emptied before loading, so that the remembered source is used once. A failed load does not
    // change the returned code, which is that of the base class.
    m_strPendingName.clear();
    LoadSource(name.c_str(), value.c_str());
  }
  return code;
}

DMCode DUIGif::DV_UpdateChildLayout() {
  DMCode code = DUIWindow::DV_UpdateChildLayout();
  // Picks up a playback whose timer could not be set earlier, for example because Start ran before
  // there was a host window.
  if (m_bPlaying && !m_bTimerArmed) ScheduleNext();
  return code;
}

void DUIGif::Clear() {
  // Playback ends before the frames go, so that no pending tick works on an emptied list.
  Stop();
  m_arrFrames.clear();
  m_nFrameCount = 0;
  m_nCurFrame = -1;
  m_pCanvas = nullptr;
  m_rcFrame.SetRectEmpty();
  m_nLoopsDone = 0;
  m_bFromSkin = false;
  DM_Invalidate();
}

bool DUIGif::PrepareCanvas() {
  if (m_arrFrames.empty()) return false;
  int w = 0;
  int h = 0;
  // The canvas must hold the furthest right and bottom edge of the frames: one at left 10 with
  // width 50 needs 60 columns.
  for (const stDMAnimateFrame& f : m_arrFrames) {
    if (f.nLeft + f.nWidth > w) w = f.nLeft + f.nWidth;
    if (f.nTop + f.nHeight > h) h = f.nTop + f.nHeight;
  }
  if (w <= 0 || h <= 0) return false;
  m_pCanvas = DMRender::CreateCanvas(w, h);
  m_rcFrame = CRect(0, 0, w, h);
  return m_pCanvas.isValid();
}

bool DUIGif::LoadFromMemory(const void* pBuf, size_t size) {
  // Decoding goes into a local list, so a picture that fails to decode leaves the current
  // animation running.
  std::vector<stDMAnimateFrame> frames;
  if (!DecodeFrames(pBuf, size, frames)) {
    DMLOG(3, L"[dmgif] \"%s\": the picture does not decode", GetName());
    return false;
  }
  Clear();
  m_arrFrames.swap(frames);
  m_nFrameCount = static_cast<int>(m_arrFrames.size());
  if (!PrepareCanvas()) {
    Clear();
    return false;
  }
  // -1 means that no frame has been played yet; the + 1 in NextFrame then lands on frame 0.
  m_nCurFrame = -1;
  if (m_bAutoStart) {
    Start();
  } else {
    Compose(0);  // shows the first frame; Start plays from it
    m_nCurFrame = -1;
  }
  return true;
}

bool DUIGif::LoadFromFile(LPCWSTR lpszPath) {
  wchar_t full[MAX_PATH] = {};
  if (str::IsEmpty(lpszPath) || !GetRootFullPath(lpszPath, full, MAX_PATH)) {
    DMLOG(3, L"[dmgif] \"%s\": no usable path", GetName());
    return false;
  }
  std::string bytes;
  if (!ReadWholeFileW(full, bytes, MAXDWORD)) {
    DMLOG(3, L"[dmgif] \"%s\": file %s is missing, empty or could not be read", GetName(), full);
    return false;
  }
  return LoadFromMemory(bytes.data(), bytes.size());
}

bool DUIGif::LoadFromSkin(IDMSkin* pSkin, WORD nDelay) {
  if (pSkin == nullptr) return false;
  DMSmartPtrT<DMImage> img = pSkin->GetImage();
  int states = pSkin->GetStates();
  SIZE sz = {0, 0};
  // Checked before Clear, so an unusable skin leaves the current animation alone.
  if (!img || states <= 0 || !pSkin->GetStateSize(sz, 0) || sz.cx <= 0 || sz.cy <= 0) {
    DMLOG(3, L"[dmgif] \"%s\": skin %s has no picture to animate", GetName(), pSkin->GetName());
    return false;
  }
  Clear();
  for (int i = 0; i < states; ++i) {
    DMSmartPtrT<DMImage> frame = DMImage::Create(sz.cx, sz.cy);
    if (!frame) break;
    for (int y = 0; y < sz.cy && y < img->Height(); ++y) {
      for (int x = 0; x < sz.cx; ++x) {
        // The states lie side by side in one strip. With states 20 wide, column 5 of frame 2 is
        // read from strip column 45.
        int sx = i * sz.cx + x;
        if (sx >= img->Width()) break;
        frame->MutablePixels()[y * sz.cx + x] = img->Pixels()[y * img->Width() + sx];
      }
    }
    stDMAnimateFrame f;
    f.pBitmap = frame;
    f.nWidth = static_cast<WORD>(sz.cx);
    f.nHeight = static_cast<WORD>(sz.cy);
    f.nDelay = nDelay ? nDelay : 10;
    f.nDisposal = 2;
    m_arrFrames.push_back(f);
  }
  m_nFrameCount = static_cast<int>(m_arrFrames.size());
  if (!PrepareCanvas()) {
    Clear();
    return false;
  }
  // Has to follow Clear, which resets it. It lets a later framedelay change these frames, while
  // decoded pictures keep their own delays.
  m_bFromSkin = true;
  m_nCurFrame = -1;
  if (m_bAutoStart) {
    Start();
  } else {
    Compose(0);
    m_nCurFrame = -1;
  }
  return true;
}

// Draws one frame onto the shared canvas. Frames build on what is already there unless disposal 2
// clears it first, so they have to be composed in order. An index out of range or a missing canvas
// changes nothing.
void DUIGif::Compose(int nFrame) {
  if (nFrame < 0 || nFrame >= static_cast<int>(m_arrFrames.size()) || !m_pCanvas) return;
  const stDMAnimateFrame& f = m_arrFrames[static_cast<size_t>(nFrame)];
  int prev = nFrame == 0 ? static_cast<int>(m_arrFrames.size()) - 1 : nFrame - 1;
  // Restore-to-background of the frame before (and at every restart).
  if (nFrame == 0 || m_arrFrames[static_cast<size_t>(prev)].nDisposal == 2) {
    CRect all(CPoint(0, 0), m_pCanvas->GetSize());
    m_pCanvas->ClearRect(all);
  }
  if (f.pBitmap) {
    CRect src(0, 0, f.nWidth, f.nHeight);
    CRect dst(f.nLeft, f.nTop, f.nLeft + f.nWidth, f.nTop + f.nHeight);
    if (f.nDisposal == 2) m_pCanvas->ClearRect(dst);
    m_pCanvas->DrawImage(f.pBitmap, src, dst, 0xFF);
  }
  m_nCurFrame = nFrame;
  DM_Invalidate();
}

void DUIGif::ScheduleNext() {
  if (!m_bPlaying || m_nCurFrame < 0 || m_nCurFrame >= static_cast<int>(m_arrFrames.size())) return;
  // Cleared before the visibility check, so that a hidden control counts as unarmed and the next
  // layout or WM_SHOWWINDOW can try again.
  m_bTimerArmed = false;
  if (!DM_IsVisible(true)) return;  // restarted when shown
  // Delays are in hundredths of a second, so 10 gives 100 ms. A delay of 1, possible through
  // framedelay, would give 10 ms and is raised to 20.
  UINT ms = static_cast<UINT>(m_arrFrames[static_cast<size_t>(m_nCurFrame)].nDelay) * 10;
  if (ms < 20) ms = 20;
  // Without a host window yet there is no timer; the first layout in one
  // arms it.
  m_bTimerArmed = DM_SetTimer(kFrameTimer, ms) == DM_ECODE_OK;
}

bool DUIGif::Start() {
  if (m_arrFrames.empty()) return false;
  if (m_nFrameCount <= 0 || m_nFrameCount > static_cast<int>(m_arrFrames.size()))
    m_nFrameCount = static_cast<int>(m_arrFrames.size());
  if (!m_pCanvas && !PrepareCanvas()) return false;
  m_bPlaying = true;
  m_nLoopsDone = 0;
  NextFrame();
  return true;
}

// Frames, canvas and m_nCurFrame stay as they are, so the picture shown last remains visible.
void DUIGif::Stop() {
  m_bPlaying = false;
  m_bTimerArmed = false;
  DM_KillTimer(kFrameTimer);
}

void DUIGif::NextFrame() {
  if (m_nFrameCount <= 0) return;
  int next = m_nCurFrame + 1;
  if (next >= m_nFrameCount) {
    next = 0;
    ++m_nLoopsDone;
    // With m_nLoop 2 and three freshly loaded frames the order is 0, 1, 2, 0, 1, 2; the next tick
    // raises the count to 2 and stops.
    if (m_nLoop > 0 && m_nLoopsDone >= m_nLoop) {
      // Played as often as asked: stay on the last frame.
      Stop();
      return;
    }
  }
  Compose(next);
  ScheduleNext();
}

CSize DUIGif::DV_GetDesiredSize(LPRECT pRcContainer) {
  // Once something is loaded, the control asks for the size of the animation and ignores the
  // container.
  if (!m_rcFrame.IsRectEmpty()) return CSize(m_rcFrame.Width(), m_rcFrame.Height());
  return DUIWindow::DV_GetDesiredSize(pRcContainer);
}

void DUIGif::DM_OnPaint(IDMCanvas* pCanvas) {
  if (!m_pCanvas || m_arrFrames.empty()) return;
  CRect rc;
  DV_GetClientRect(&rc);
  CRect src = m_rcFrame.IsRectEmpty() ? CRect(CPoint(0, 0), m_pCanvas->GetSize()) : m_rcFrame;
  pCanvas->AlphaBlend(m_pCanvas, src, rc, GetStyleAlpha());
}

BOOL DUIGif::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  lResult = 0;
  switch (uMsg) {
    case WM_PAINT:
      DM_SendMessage(WM_ERASEBKGND, wParam);  // the background first, as the base does
      DM_OnPaint(reinterpret_cast<IDMCanvas*>(wParam));
      return TRUE;
    case WM_TIMER:
      if (wParam != kFrameTimer) break;
      // A window timer repeats at one interval, but each frame has its own delay, so it is killed
      // here and set again by ScheduleNext.
      DM_KillTimer(kFrameTimer);
      m_bTimerArmed = false;
      if (m_bPlaying) NextFrame();
      return TRUE;
    case WM_SHOWWINDOW: {
      // The base handles the change first, since ScheduleNext asks DM_IsVisible. Hiding only drops
      // the timer: m_bPlaying stays set, and showing the control continues from the current frame.
      BOOL r = DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
      if (wParam && m_bPlaying)
        ScheduleNext();
      else if (!wParam) {
        DM_KillTimer(kFrameTimer);
        m_bTimerArmed = false;
      }
      return r;
    }
    case WM_DESTROY:
      Stop();
      break;
    default:
      break;
  }
  return DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

DM_BUILTIN_REG(DUIGif)

}  // namespace DM
