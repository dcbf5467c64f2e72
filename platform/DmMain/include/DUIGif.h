#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "DMImage.h"
#include "DUIWindow.h"
#include "DmMainDef.h"
#include "IDMCanvas.h"

namespace DM {

// One frame of an animation: a picture of nWidth x nHeight drawn at
// (nLeft, nTop) of the animation's canvas, shown for nDelay hundredths of
// a second. nDisposal is what happens before the next frame: 2 restores
// the canvas to transparent (each frame is a whole picture, as decoded GIF
// frames and picture strips are), 1 leaves it (the next frame is drawn
// over this one).
struct stDMAnimateFrame {
  DMSmartPtrT<DMImage> pBitmap;
  WORD nWidth = 0;
  WORD nHeight = 0;
  WORD nDelay = 10;
  WORD nDisposal = 2;
  WORD nLeft = 0;
  WORD nTop = 0;
};

// An animated picture ("gif"): the frames of a GIF file (decoded with
// GDI+, each frame with its own delay), or the states of a skin laid side
// by side in one PNG (a picture strip), played in a loop and drawn scaled
// into the client rectangle.
//
// Attributes: "src" ("type:name" of a resource of the pack, e.g.
// "gif:loading"), "file" (a GIF on disk; relative paths are taken against
// the application folder), "frameskin" (a skin whose states are the
// frames), "framedelay" (hundredths of a second per strip frame, default
// 10), "bautostart" (default 1), "loop" (times to play, 0 = for ever).
// A file or resource that does not decode is logged and leaves the control
// empty.
//
// Derived controls may fill the frames themselves: Clear(), then append
// stDMAnimateFrame records to m_arrFrames, set m_nFrameCount, create
// m_pCanvas at the frame size, set m_rcFrame and m_nCurFrame (-1) and call
// Start().
//
// The animation runs on a control timer only while the control is
// visible. UI thread only.
class DM_EXPORT DUIGif : public DUIWindow {
  DMDECLARE_CLASS_NAME(DUIWindow, L"gif", DMREG_Window)
 public:
  DUIGif();
  ~DUIGif() override;

  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  CSize DV_GetDesiredSize(LPRECT pRcContainer) override;
  // The pictures of the layout load once all its attributes are read, so
  // their order does not matter.
  DMCode OnFinished(DMXmlNode& XmlNode) override;
  // Starts the timer once the control has a host window.
  DMCode DV_UpdateChildLayout() override;

  // Frames from encoded GIF (or PNG, BMP, JPEG: one frame) bytes or a file.
  bool LoadFromMemory(const void* pBuf, size_t size);
  bool LoadFromFile(LPCWSTR lpszPath);
  // Frames from the states of a skin (a picture strip), each shown for
  // nDelay hundredths of a second.
  bool LoadFromSkin(IDMSkin* pSkin, WORD nDelay = 10);
  // Drops every frame and stops.
  void Clear();
  // Plays from m_nCurFrame + 1; false without frames.
  bool Start();
  void Stop();
  bool IsPlaying() const { return m_bPlaying; }
  int GetFrameCount() const { return m_nFrameCount; }
  int GetCurFrame() const { return m_nCurFrame; }
  // Moves to the next frame now (the timer's step; tests call it).
  void NextFrame();

  std::vector<stDMAnimateFrame> m_arrFrames;
  int m_nFrameCount;
  DMSmartPtrT<IDMCanvas> m_pCanvas;  // the composed picture, frame size
  CRect m_rcFrame;                   // the frame area on the canvas
  int m_nCurFrame;

 protected:
  void DM_OnPaint(IDMCanvas* pCanvas);
  void Compose(int nFrame);
  void ScheduleNext();
  bool PrepareCanvas();

  bool LoadSource(LPCWSTR name, LPCWSTR value);

  bool m_bPlaying;
  bool m_bTimerArmed;
  bool m_bFromSkin;
  std::wstring m_strPendingName;  // the picture attribute of the layout
  std::wstring m_strPendingValue;
  bool m_bAutoStart;
  int m_nLoop;  // 0: for ever
  int m_nLoopsDone;
  WORD m_nStripDelay;
};

}  // namespace DM
