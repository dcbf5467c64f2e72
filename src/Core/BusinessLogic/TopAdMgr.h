#pragma once
#include <map>
#include <memory>
#include <string>

#include "DMBase.h"
#include "DMEventMgr.h"
#include "HttpFile.h"
#include "HttpReqEx.h"
#include "KvExport.h"
#include "Timer.h"

class Bundle;
class EventSender;

// The push ad of one run, as the common-settings service offers it.
struct KV_EXPORT TopAdData {
  std::wstring advertPic;     // the ad picture (one state)
  std::wstring closePic;      // the close button (three states side by side)
  int marginLeft = 10;        // gap between the last main tab and the ad
  int closePicPosX = 190;     // kept; the placement does not use it
  int closePicPosY = 6;       // top of the close button inside the ad
  int closePicSubWidth = 0;   // left edge of the close button, from the ad's right edge
  int showTime = 30;          // seconds until the ad closes by itself
  std::wstring clickValue;    // the address a click on the ad opens in the hall
  int id = 0;                 // the ad's id, in the usage-report keys
};

// The title-bar push ad (type 126). Once per run, 6000 ms after Init, it
// asks the common-settings service ("commonsSettings": a GET with the body
// {"protocol":{"applicationType":"tzGameAdvert"}} and the login cookie of
// that moment) for an ad. An accepted reply names two pictures, which are
// cached in "<app data>online_res\ad\" under names of their own
// (MakeCacheFileName: the hex MD5 of the address, so two addresses that end
// alike get two files, and no address writes outside the folder) and
// downloaded only when missing. Once both are there the ad goes up as the
// main window's "topad" (right of the last main tab, by "marginLeft", at
// y 2) with its close button "topad_close"; it hides while the title bar
// has 340 px or less right of the last tab, and comes back with the room.
// A click on the ad opens "clickValue" ("GSEVT_WEB_OPEN_URL"); the close
// button, or the end of "showTime", takes it down for the rest of the run.
// Usage reports "Push/TitleBar/{Show,Click,Close,AutoClose}/<id>".
//
// Replies. Only HTTP 200 is read; a reply that fails a check (a "status"
// other than the number 200, no "data" array or an empty one, an "id" that
// is no number, a "jsonData" field that is no string) is logged and shows
// nothing this run. Fields read before the failing check keep their value.
// A failed picture download counts as finished; a picture that is then
// missing (or no picture) keeps the ad down, with a log line.
//
// Threads. Everything runs on the UI thread, the pending request, the
// download map and the ad record included. The request's completion (a
// service thread) only re-fires serial, status and body; a download's end
// (a download thread) only re-fires its serial and result. The UI thread
// drops what is no longer pending, frees each request and download once,
// parses the reply and starts the downloads; "GSEVT_TOPAD_RESDOWNLOADED"
// (UI delivery) puts the ad up.
//
// Shut-down. Uninit removes the connections (the bus's and the two
// controls'), stops both timers and cancels and frees the request and
// every download (waiting for a completion that is running): nothing
// fires after it.
class KV_EXPORT TopAdMgr : public DM::DMBase,
                           public HttpReqEx::CompleteCallback,
                           public HttpFile::Callback {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"TopAdMgr", 126)
 public:
  static constexpr unsigned kRequestDelayMs = 6000;
  // The ad hides while the title bar right of the last tab is this wide or
  // narrower.
  static constexpr int kMinRoom = 340;

  TopAdMgr();
  ~TopAdMgr() override;
  TopAdMgr(const TopAdMgr&) = delete;
  TopAdMgr& operator=(const TopAdMgr&) = delete;

  // Connects the events, makes the ad folder and starts the request timer.
  void Init();
  void Uninit();

  // The request timer's step: the one ad request of the run (a pending one
  // is freed first).
  void RequestAd();
  // Reads a reply body (UTF-8) into the ad record and, when every field
  // was read, starts the missing pictures' downloads; with none missing
  // the ad goes up at once. False (and nothing started) when a check fails.
  bool ParseAd(const std::string& body);
  // Starts the download of a picture unless its file is there or it is
  // being downloaded already.
  void DownloadRes(const std::wstring& url);
  // The local file of a picture address (empty for an empty address).
  std::wstring GetResPath(const std::wstring& url) const;

  // Puts the ad up (UI delivery of "GSEVT_TOPAD_RESDOWNLOADED").
  bool OnResDownloaded(EventSender* sender, Bundle& data);
  // Places "topad" right of the last main tab, or hides it without room.
  void UpdateAdPos();
  // Takes the ad down for the rest of the run.
  void HideAd();
  void OnAutoClose();
  DM::DMCode OnCloseClick(DM::DMEventArgs* args);
  DM::DMCode OnAdClick(DM::DMEventArgs* args);
  bool OnMainWndChanged(EventSender* sender, Bundle& data);

  // Service threads: only re-fire what they got to the UI thread.
  void OnCompleted(HttpReqEx* request) override;
  void OnCompleted(const HttpFile& download, int result) override;

  // Reads the fields of a reply into data in their order, each stored as
  // soon as it is read; false at the first check that fails (logged).
  static bool ReadAd(const std::string& body, TopAdData& data);

  const TopAdData& GetAdData() const { return m_adData; }
  const std::wstring& GetAdFolder() const { return m_strAdFolder; }
  bool IsShown() const { return m_bShown; }
  bool IsRequestPending() const { return m_request.request != nullptr; }
  bool IsRequestTimerRunning() const { return m_requestTimer.IsRunning(); }
  size_t GetDownloadCount() const { return m_downloads.size(); }

  // Tests: the delay of the request after Init (0 restores 6000 ms).
  static void SetRequestDelayForTesting(unsigned ms);

 private:
  bool OnReqReturn(EventSender* sender, Bundle& data);
  bool OnFileReturn(EventSender* sender, Bundle& data);
  DM::DUIWindow* FindAd() const;
  void RepaintMainWnd();
  void UnsubscribeControls();
  void StopDownloads();
  void Report(const wchar_t* what, const wchar_t* label);

  Timer<TopAdMgr> m_requestTimer{this, &TopAdMgr::RequestAd};
  Timer<TopAdMgr> m_autoCloseTimer{this, &TopAdMgr::OnAutoClose};
  PendingRequest m_request;
  TopAdData m_adData;
  // By picture address; the UI thread alone writes it.
  std::map<std::wstring, std::unique_ptr<HttpFile>> m_downloads;
  std::wstring m_strAdFolder;
  bool m_bShown = false;
  // Down for good: the close button or the show time took the ad away.
  bool m_bClosed = false;
  int m_nAdWidth = 0;
  int m_nAdHeight = 0;
};
