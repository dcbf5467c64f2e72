#pragma once
#include <memory>
#include <string>
#include <vector>

#include "DMEventMgr.h"
#include "DUIWindow.h"
#include "HttpReqEx.h"
#include "IDMMessageFilter.h"
#include "KvExport.h"
#include "Timer.h"

class Bundle;
class EventSender;
class SearchGameListView;

namespace DM {
class DUIListBox;
class DUIRichEdit;
}  // namespace DM

// One row of a search reply.
struct SearchGameItem {
  std::wstring searchCode;  // a game code for type 3
  std::wstring searchName;  // the row's text and the base of the tab title
  std::wstring linkUrl;     // the page a type-4 row opens
  // 3: the navigation page of the code; 4: linkUrl; any other value of 1 or
  // more is kept and opens an empty address.
  int searchType = 0;
};

// The game search box of the main window's title band ("SearchGameControl"
// in the layout "main"). Its children come from the layout resource
// "SearchGameControl": the rich edit "searchgametext" and the button
// "searchgamebutton". Typing (after 50 ms without a further change), a
// focus gain and the button ask the service under "urlSearchGame" ("%s":
// the filtered keyword); the rows of the reply show in a pop-up list under
// the box (SearchGameListView, layout "searchgamelistview"), which the
// keyboard (Tab, Down, Up, Enter) and the mouse drive while it shows. A
// chosen row opens as a tab through "GSEVT_WEB_OPEN_URL": type 3 at the
// address under "urlNavigatSearchGame" filled with its upper-cased code,
// type 4 at its own linkUrl, titled with its name and "_导航".
//
// Threads. Everything runs on the UI thread except OnCompleted, which runs
// on an HTTP service thread and does nothing but re-fire what it got
// ("GSEVT_SEARCHGAMERESULT" with "response", the body of a 200 reply or
// empty, and "serial", the request's serial number). The pending request
// lives in a field that only the UI thread reads, replaces and frees: a
// reply is shown only when its serial is the pending request's, which is
// freed there, once; a reply for any other request is dropped with a log
// line (its request was freed when the newer search replaced it).
//
// Bad replies (HTTP status other than 200, no JSON, "status" other than 200,
// no "gameAndActivityVo" array) leave the list as it was, with a log line.
//
// Lifetime: the framework creates the control from the main window's layout;
// the window-destroy message frees the pending request, drops the control's
// bus connections and event subscriptions, destroys the pop-up and removes
// the message filter.
class KV_EXPORT SearchGameControl : public DM::DUIWindow,
                                    public DM::IDMMessageFilter,
                                    public HttpReqEx::CompleteCallback {
  DMDECLARE_CLASS_NAME(DM::DUIWindow, L"SearchGameControl", DM::DMREG_Window)
 public:
  // The debounce of typing and focus gains.
  static constexpr unsigned int kSearchDelayMs = 50;
  static constexpr int kRowHeight = 24;

  SearchGameControl();
  ~SearchGameControl() override;
  SearchGameControl(const SearchGameControl&) = delete;
  SearchGameControl& operator=(const SearchGameControl&) = delete;

  DM::DMCode DV_CreateChildWnds(DM::DMXmlNode& XmlNode) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void OnCompleted(HttpReqEx* request) override;

  // Sends the search of the box's text now (what the search timer does).
  void DoSearchGame();
  // Opens the selected row (hides the pop-up first).
  void OpenSelected();

  // The keyword of a box text: the concatenation of every run of hyphens,
  // underscores, letters and digits (as the platform's wide-character
  // classification decides, Chinese included), so "天龙 八部" gives "天龙八部"
  // and punctuation alone gives "".
  static std::wstring FilterKeyword(const std::wstring& text);
  // Reads a search reply: false when it is no JSON, its "status" is not the
  // integer 200, or "data"."gameAndActivityVo" is no array (rows and count
  // untouched). Otherwise rows are the kept elements (code and name not
  // empty, type 1 or more) in order and count is their number, or 0 when
  // "data"."defaultRes" is true (the rows are recommendations).
  static bool ParseSearchReply(const std::string& body, std::vector<SearchGameItem>& rows,
                               int& count);
  // The address of a row: type 3 the template filled with the upper-cased,
  // URL-encoded code; type 4 its linkUrl; otherwise empty.
  static std::wstring OpenAddress(const SearchGameItem& item, const std::wstring& navTemplate);

  // For tests and the benchmark: what the control holds and shows.
  const std::vector<SearchGameItem>& GetResults() const { return m_vecResults; }
  SearchGameListView* GetListView() const { return m_pListView; }
  DM::DUIListBox* GetListBox() const { return m_pListBox; }
  DM::DUIRichEdit* GetEdit() const { return m_pEdit; }
  // The serial of the pending request; 0 when no search is out.
  unsigned GetPendingSerialForTesting() const { return m_nPendingSerial; }
  bool IsSearchTimerRunningForTesting() const { return m_searchTimer.IsRunning(); }

 private:
  DM::DMCode OnSearchButton(DM::DMEventArgs* pEvt);
  DM::DMCode OnEditSetFocus(DM::DMEventArgs* pEvt);
  DM::DMCode OnEditKillFocus(DM::DMEventArgs* pEvt);
  DM::DMCode OnEditNotify(DM::DMEventArgs* pEvt);
  bool slotSearchResult(EventSender* sender, Bundle& data);
  bool slotMainWndActive(EventSender* sender, Bundle& data);
  bool slotMainWndParentNotify(EventSender* sender, Bundle& data);

  void ShowResult(const std::string& body);
  bool ParseResult(const std::string& body, int& count);
  bool CreateListView();
  bool IsListViewVisible() const;
  void HideListView();
  void DropEditFocus();
  void MoveSelection(int step);
  void Report(const wchar_t* key, const wchar_t* label);
  void OnDestroy();

  DM::DUIRichEdit* m_pEdit;
  DM::DUIListBox* m_pListBox;
  std::vector<SearchGameItem> m_vecResults;
  SearchGameListView* m_pListView;
  Timer<SearchGameControl> m_searchTimer;
  std::unique_ptr<HttpReqEx> m_pReq;
  unsigned m_nPendingSerial;
  bool m_bReady;
  bool m_bFilterAdded;
};
