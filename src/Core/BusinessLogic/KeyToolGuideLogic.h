#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "HttpFile.h"
#include "ITimer.h"
#include "KvExport.h"

class Bundle;
class EventSender;
class KeyToolGuideWindow;

// Geometry and skins of the guide bubble, from guide.xml of the guide pack.
struct KeyToolGuideData {
  int width = 0;
  int height = 0;
  RECT close = {0, 0, 0, 0};
  RECT tryRect = {0, 0, 0, 0};
  std::wstring closeSkin;
  std::wstring bubbleSkin;
  std::wstring trySkin;
  int arrowX = 0;
  int arrowY = 0;
};

// The key tool's guide: at most once a day per user, on a game page whose
// game supports the tool and that has been open longer than the guide delay
// of keytool.xml, a bubble beside the side bar's key-tool flag invites the
// user to try the tool. Its pictures and geometry come from the guide pack,
// downloaded and unpacked once per guide version into its own folder.
//
// The tick runs every 60000 ms from construction until the guide is over
// for the run (bubble shown, key tool opened, guide data unusable) or the
// day's bubble is not due ("KeyTool" / "GuideShowTime" of the user's
// configuration, today's day number once shown).
//
// A run without usable guide data shows no bubble: guide.xml missing (no
// pack, a failed download or unpacking), incomplete, or a skin that can't
// be registered ends the guide for the run, silently.
//
// Threads. Everything runs on the UI thread except the guide pack's
// completion, which unpacks on the download thread and then hands the
// reading of guide.xml (which registers skins) to the UI thread through
// "GSEVT_KEYTOOL_GUIDE_UNPACKED".
class KV_EXPORT KeyToolGuideLogic : public HttpFile::Callback, public ITimer {
 public:
  static constexpr unsigned kTickMs = 60000;

  KeyToolGuideLogic();
  ~KeyToolGuideLogic() override;
  KeyToolGuideLogic(const KeyToolGuideLogic&) = delete;
  KeyToolGuideLogic& operator=(const KeyToolGuideLogic&) = delete;

  // First call only: reads guide.xml when the guide folder has it, else
  // downloads the guide pack.
  void Init();
  // The user opened the key tool: no bubble in this run.
  void Stop();
  // Shut-down: the pending download is freed, the tick stopped, and nothing
  // reaches this object afterwards.
  void FreeDownload();

  // Reads guide.xml and registers its pictures; UI thread only (elsewhere
  // false and logged, nothing read).
  bool LoadGuideConfig();
  bool IsGuideFileMissing();
  bool IsGuideDue();
  // One guide tick (the timer's handler).
  void OnTimer();

  void OnCompleted(const HttpFile& download, int result) override;
  void OnTimerExpired(unsigned int timerId) override;

  bool IsDone() const { return m_bDone; }
  bool IsTicking() const { return m_nTimer != 0; }
  bool IsDownloadPending();
  const KeyToolGuideData& GetGuideData() const { return m_data; }
  // Tests: the millisecond tick the page age is measured with (null:
  // GetTickCount).
  void SetTickForTesting(std::function<DWORD()> tick) { m_tick = std::move(tick); }
  // The bubble of this run while its window exists; null otherwise.
  KeyToolGuideWindow* GetBubbleForTesting() const;

  // "%d,%d,@%d,@%d" of a rectangle: left, top, width, height.
  static std::wstring PosText(const RECT& rc);

 private:
  bool DownLoadRes();
  bool slotUnpacked(EventSender* sender, Bundle& data);
  void StartTick();
  void StopTick();
  static std::wstring RegSkin(const std::wstring& folder, const std::wstring& file, int states);

  unsigned m_nTimer = 0;
  bool m_bDone = false;
  KeyToolGuideData m_data;
  std::mutex m_lock;  // the pending download
  std::unique_ptr<HttpFile> m_pending;
  bool m_bInitialised = false;
  bool m_bConnected = false;
  std::function<DWORD()> m_tick;
  KeyToolGuideWindow* m_pBubble = nullptr;  // observer, checked against m_hBubble
  HWND m_hBubble = nullptr;
};
