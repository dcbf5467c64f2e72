/*
 * Looks up games for the text in the box and shows the answer in a pop-up list. Focus or typing
 * starts m_searchTimer, DoSearchGame sends the request, OnCompleted passes the reply from a
 * service thread to the bus, and slotSearchResult hands it to ShowResult on the UI thread. A row's
 * number in the list is its index in m_vecResults, so both must be filled together. While the list
 * is visible, PreTranslateMessage sees keys and clicks first and leads to OpenSelected.
 * m_nPendingSerial decides which reply counts; 0 means none is awaited.
 */
#include "SearchGameControl.h"

#include <windows.h>
#include <richedit.h>

#include <cwctype>
#include <utility>

#include "Bundle.h"
#include "DMApp.h"
#include "DMLogDispatch.h"
#include "DUIEdit.h"
#include "DUIListBox.h"
#include "EventGlobal.h"
#include "JSObject.h"
#include "KvCfgMgr.h"
#include "KvLayoutRes.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvUtils.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"
#include "MxrDataReport.h"
#include "SearchGameListView.h"

namespace {

const char kResultEvent[] = "GSEVT_SEARCHGAMERESULT";
// OnCompleted writes these two keys and slotSearchResult reads them.
const wchar_t kKeyResponse[] = L"response";
const wchar_t kKeySerial[] = L"serial";

const wchar_t kEditName[] = L"searchgametext";
const wchar_t kButtonName[] = L"searchgamebutton";
const wchar_t kSkinBlur[] = L"searchgame";
const wchar_t kSkinFocus[] = L"searchgame2";
const wchar_t kListLayout[] = L"searchgamelistview";
const wchar_t kListName[] = L"listbox";
const wchar_t kErrName[] = L"errwords";
const wchar_t kNotFound[] = L"哦哦，没有找到";
const wchar_t kTitleSuffix[] = L"_导航";

const wchar_t kReportButton[] = L"click/lby_cb/cb_search/cb_search_an";
const wchar_t kReportEnter[] = L"click/lby_cb/cb_search/cb_search_hc";
const wchar_t kReportRecommend[] = L"click/lby_cb/cb_search/cb_search_tj";
const wchar_t kReportList[] = L"click/lby_cb/cb_search/cb_search_lb";

// An empty result stands for a missing implementation, a missing configuration or an unset
// address; both callers log it and give up.
std::wstring ConfiguredUrl(const wchar_t* key) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return (impl && impl->m_pCfgMgr) ? impl->m_pCfgMgr->GetUrl(key) : std::wstring();
}

std::wstring TrimBlanks(const std::wstring& text) {
  const wchar_t* blanks = L" \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  // Text of nothing but blanks must end here, since first would be npos in the substr below. For "
  // ab " first is 2 and last is 3, which gives substr(2, 2), "ab".
  if (first == std::wstring::npos) return std::wstring();
  const size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::wstring UpperCase(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// A client point of a message's window, in screen coordinates.
POINT ScreenPointOf(const MSG& msg) {
  // The casts to short keep the sign: a coordinate word of 0xFFFF means -1, a point just left of
  // or above the client area, and would otherwise read as 65535.
  POINT pt = {static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
  if (msg.hwnd) ClientToScreen(msg.hwnd, &pt);
  return pt;
}

}  // namespace

SearchGameControl::SearchGameControl()
    : m_pEdit(nullptr),
      m_pListBox(nullptr),
      m_pListView(nullptr),
      m_searchTimer(this, &SearchGameControl::DoSearchGame),
      m_nPendingSerial(0),
      m_bReady(true),
      m_bFilterAdded(false) {
  // The result event needs the UI connection because OnCompleted fires it on a service thread,
  // while slotSearchResult touches windows and the pending request.
  EventGlobal::connectUiEvent(kResultEvent, this, &SearchGameControl::slotSearchResult);
  EventGlobal::connectEvent("GSEVT_MAINWND_ACTIVE", this, &SearchGameControl::slotMainWndActive);
  EventGlobal::connectEvent("GSEVT_MAINWND_PARENTNOTIFY", this,
                            &SearchGameControl::slotMainWndParentNotify);
}

SearchGameControl::~SearchGameControl() {
  m_searchTimer.Stop();
  // A control whose window never got the destroy message still lets go of
  // everything: the request first, so no completion runs past this point.
  OnDestroy();
  m_vecResults.clear();
}

// ---- children -------------------------------------------------------------------

DM::DMCode SearchGameControl::DV_CreateChildWnds(DM::DMXmlNode& XmlNode) {
  (void)XmlNode;
  // When the layout is missing the control stays empty: m_pEdit remains null and no message filter
  // is added.
  if (!CreateChildrenFromLayoutRes(this, L"SearchGameControl")) {
    DMLOG(4, L"[searchgame] the layout SearchGameControl does not load; no search box");
    return DM::DM_ECODE_OK;
  }
  // The pool of the layout came in just now, after the control's own
  // attributes: the resting face is set from it here.
  SetAttribute(L"skin", kSkinBlur, false);
  if (DM::DUIWindow* button = FindChildByName(kButtonName)) {
    button->GetEventMgrPtr()->SubscribeEvent(
        DM::DMEVT_CMD, DM::DMMemberFunctionSlot<SearchGameControl>(&SearchGameControl::OnSearchButton, this));
  }
  m_pEdit = FindChildByNameT<DM::DUIRichEdit>(kEditName);
  if (m_pEdit) {
    DM::DMEventMgr* events = m_pEdit->GetEventMgrPtr();
    events->SubscribeEvent(DM::DMEVT_SETFOCUS, DM::DMMemberFunctionSlot<SearchGameControl>(
                                                   &SearchGameControl::OnEditSetFocus, this));
    events->SubscribeEvent(DM::DMEVT_KILLFOCUS, DM::DMMemberFunctionSlot<SearchGameControl>(
                                                    &SearchGameControl::OnEditKillFocus, this));
    // Change notifications only once both focus events are in place.
    m_pEdit->DM_SendMessage(EM_SETEVENTMASK, 0, ENM_CHANGE);
    events->SubscribeEvent(DM::DMEVT_RENOTIFY, DM::DMMemberFunctionSlot<SearchGameControl>(
                                                   &SearchGameControl::OnEditNotify, this));
  } else {
    DMLOG(4, L"[searchgame] the layout SearchGameControl has no %s", kEditName);
  }
  // The flag remembers whether the filter was really added. It prevents a second registration and
  // tells OnDestroy whether there is one to remove.
  if (g_pDMApp && !m_bFilterAdded) m_bFilterAdded = g_pDMApp->AddMessageFilter(this);
  return DM::DM_ECODE_OK;
}

BOOL SearchGameControl::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  if (uMsg == WM_DESTROY) {
    // The cleanup comes before the base class handles the message, because it still looks the
    // children up by name. The message then counts as handled, whatever the base class returned.
    OnDestroy();
    DM::DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
    lResult = 0;
    return TRUE;
  }
  return DM::DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

// Runs at WM_DESTROY and again from the destructor. The nulled pointers, the zero serial and the
// cleared flag keep the second pass from releasing anything twice.
void SearchGameControl::OnDestroy() {
  // Freeing a request cancels it and waits for a completion that is running,
  // so after this line nothing of it reaches the bus.
  m_pReq.reset();
  m_nPendingSerial = 0;
  m_searchTimer.Stop();
  EventGlobal::removeEventIfThis(this);
  for (const wchar_t* name : {kButtonName, kEditName}) {
    if (DM::DUIWindow* child = FindChildByName(name)) child->GetEventMgrPtr()->UnSubscribeEventIfThis(this);
  }
  m_pEdit = nullptr;
  if (m_pListView) {
    // The window is destroyed first and our reference released after it, so the object is still
    // there during DestroyWindow. The window may already be gone, hence the IsWindow test.
    if (m_pListView->IsWindow()) m_pListView->DestroyWindow();
    m_pListView->Release();
    m_pListView = nullptr;
  }
  // The list box is a child of the window just released, so its pointer ends with it.
  m_pListBox = nullptr;
  if (m_bFilterAdded && g_pDMApp) g_pDMApp->RemoveMessageFilter(this);
  m_bFilterAdded = false;
}

// ---- searching -------------------------------------------------------------------

std::wstring SearchGameControl::FilterKeyword(const std::wstring& text) {
  // "[-\w]+" matched and joined: what remains is every hyphen, underscore,
  // letter and digit. The classification is the C runtime's wide one, which
  // takes CJK ideographs for letters.
  std::wstring keyword;
  keyword.reserve(text.size());
  for (wchar_t c : text) {
    // Blanks and punctuation are dropped, not replaced: "a b_c-1!" becomes "ab_c-1".
    if (c == L'-' || c == L'_' || std::iswalnum(static_cast<wint_t>(c))) keyword.push_back(c);
  }
  return keyword;
}

void SearchGameControl::DoSearchGame() {
  // The search button calls this directly, perhaps while the timer is still waiting; without the
  // stop the same text could be searched a second time.
  m_searchTimer.Stop();
  const std::wstring form = ConfiguredUrl(L"urlSearchGame");
  if (form.empty()) {
    DMLOG(3, L"[searchgame] no address for \"urlSearchGame\"; nothing is searched");
    return;
  }
  // An empty keyword is sent as well. A list opened with a blank box is what PreTranslateMessage
  // later reports as recommendations.
  const std::wstring keyword = FilterKeyword(m_pEdit ? m_pEdit->GetWindowText() : std::wstring());
  const std::wstring url = FillAddressTemplate(form, {KVBASE::URLEncode(keyword)});
  // One search at a time: the older one is cancelled and freed here, so its
  // completion, if it was already on its way, finds no pending request.
  m_pReq.reset();
  // Cleared before the new send, so that if the send fails a reply of the old request that is
  // still queued is dropped.
  m_nPendingSerial = 0;
  // Send logs "[httpreq] <url>". A completion only queues an event for this
  // thread, so noting the serial after the send loses nothing.
  std::unique_ptr<HttpReqEx> request = HttpReqEx::SendGet(
      this, HttpReqEx::HeaderProfile::kPage,
      KVBASE::w2a(LoginUserInfo::GetInstance()->GetCookieString(), KVBASE::kCodePageUtf8), url);
  if (!request) {
    DMLOG(4, L"[searchgame] the search request was not sent");
    return;
  }
  m_nPendingSerial = request->GetSerial();
  m_pReq = std::move(request);
}

void SearchGameControl::OnCompleted(HttpReqEx* request) {
  // A service thread: only what the request holds is read, and the UI thread
  // is told. The pending field is never touched here.
  Bundle data;
  const int status = request->GetStatus();
  // Any status other than 200 is turned into an empty body, which slotSearchResult treats as a
  // failed search.
  data.putString(kKeyResponse, status == 200 ? request->GetResponse() : std::string());
  // The serial travels with the reply, so the UI thread can tell a late answer from the current
  // one.
  data.putInt64(kKeySerial, request->GetSerial());
  EventGlobal::fireEvent(kResultEvent, &data);
}

bool SearchGameControl::slotSearchResult(EventSender* sender, Bundle& data) {
  (void)sender;
  const unsigned serial = static_cast<unsigned>(data.getInt64(kKeySerial, 0));
  // If search 5 was replaced by search 6, reply 5 is dropped here and request 6 stays untouched.
  // Zero is refused separately: a missing key reads as 0, and so does m_nPendingSerial when
  // nothing is pending.
  if (serial == 0 || serial != m_nPendingSerial) {
    DMLOG(2, L"[searchgame] reply %u is for no pending search; dropped", serial);
    return true;
  }
  // Freed once, here, before the reply is used.
  m_pReq.reset();
  m_nPendingSerial = 0;
  const std::string body = data.getString(kKeyResponse);
  DMLOG(2, L"[httpreq] search reply %u: %u bytes", serial, static_cast<unsigned>(body.size()));
  if (body.empty()) {
    DMLOG(4, L"[searchgame] the search failed (no reply); the list stays as it was");
    return true;
  }
  ShowResult(body);
  return true;
}

// Returns false for a body that does not parse, a status other than 200 or a missing list, and
// then leaves rows and count unchanged. The rows are collected in a local vector and moved out
// only at the end to make sure of that.
bool SearchGameControl::ParseSearchReply(const std::string& body, std::vector<SearchGameItem>& rows,
                                         int& count) {
  JSObject doc;
  if (body.empty() || !doc.jsonParse(body)) return false;
  JSHandle status = doc["status"];
  if (!status.isInt() || status.toInt() != 200) return false;
  JSHandle data = doc["data"];
  JSHandle list = data["gameAndActivityVo"];
  if (!list.isArray()) return false;
  JSHandle recommended = data["defaultRes"];
  const bool defaultRes = recommended.isBool() && recommended.toBool();
  std::vector<SearchGameItem> kept;
  for (size_t i = 0; i < list.arraySize(); ++i) {
    JSHandle e = list[i];
    SearchGameItem item;
    // The type is tested before each conversion. A field of the wrong type becomes empty or 0, so
    // one bad entry costs its own row and not the whole reply.
    item.searchCode = e["searchCode"].isString() ? e["searchCode"].toStringW() : std::wstring();
    item.searchName = e["searchName"].isString() ? e["searchName"].toStringW() : std::wstring();
    item.linkUrl = e["linkUrl"].isString() ? e["linkUrl"].toStringW() : std::wstring();
    item.searchType = e["searchType"].isInt() ? e["searchType"].toInt() : 0;
    // A row needs a code, a name and a type of at least 1. An empty linkUrl does not exclude it.
    if (item.searchCode.empty() || item.searchName.empty() || item.searchType < 1) continue;
    kept.push_back(std::move(item));
  }
  // count holds the real hits, not the rows. Of three entries with one nameless, two rows are
  // kept: count is 2 normally, but 0 when defaultRes marks them as recommendations.
  count = defaultRes ? 0 : static_cast<int>(kept.size());
  rows = std::move(kept);
  return true;
}

bool SearchGameControl::ParseResult(const std::string& body, int& count) {
  return ParseSearchReply(body, m_vecResults, count);
}

bool SearchGameControl::CreateListView() {
  HWND owner = GetContainerHWnd();
  // The top-level window becomes the owner, and Windows keeps an owned pop-up above its owner.
  HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  m_pListView = new SearchGameListView();
  // A tool window that never takes the activation: the box keeps the keys.
  if (!m_pListView->DM_CreateWindowEx(kListLayout, L"DMWindow", WS_POPUP | WS_CLIPCHILDREN,
                                      WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, 0, 0, 0, 0,
                                      top ? top : owner)) {
    DMLOG(4, L"[searchgame] the result window could not be made");
    // Releasing and clearing the pointer lets the next usable reply try to create the window
    // again.
    m_pListView->Release();
    m_pListView = nullptr;
    return false;
  }
  m_pListBox = m_pListView->FindChildByNameT<DM::DUIListBox>(kListName);
  // A missing list box is not a failure here: the window is kept, and ShowResult returns before it
  // would show it.
  if (!m_pListBox) DMLOG(4, L"[searchgame] the layout %s has no %s", kListLayout, kListName);
  m_pListView->SetWindowTextW(L"searchresultwindow");
  return true;
}

void SearchGameControl::ShowResult(const std::string& body) {
  int count = 0;
  if (!ParseResult(body, count)) {
    DMLOG(4, L"[searchgame] the reply is no usable search answer (%u bytes); the list stays as it was",
          static_cast<unsigned>(body.size()));
    return;
  }
  // The window is made with the first usable reply and then reused, only hidden in between.
  if (!m_pListView && !CreateListView()) return;
  if (!m_pListBox) return;
  m_pListBox->DeleteAll();
  const bool hasText = m_pEdit && !m_pEdit->GetWindowText().empty();
  // Recommended rows have count 0 too, so the "not found" line can stand above a filled list. With
  // an empty box nothing was asked for, so the line stays away.
  const bool notFound = hasText && count == 0;
  if (DM::DUIWindow* err = m_pListView->FindChildByName(kErrName)) {
    if (notFound) err->DV_SetWindowText(kNotFound);
    err->DM_SetVisible(notFound, true);
  }
  for (const SearchGameItem& item : m_vecResults) m_pListBox->AddString(item.searchName.c_str(), 0, kRowHeight);
  // The first row is selected in advance, so Enter or the search button can open it without a move
  // in the list.
  if (!m_vecResults.empty()) m_pListBox->SetCurSel(0);
  // The list starts 24 lower when the "not found" line needs the space above it.
  m_pListBox->SetAttribute(L"pos", notFound ? L"0,24,-0,-0" : L"0,0,-0,-0", false);

  HWND main = GetContainerHWnd();
  HWND top = main ? GetAncestor(main, GA_ROOT) : nullptr;
  RECT mainRect = {};
  if (top) ::GetWindowRect(top, &mainRect);
  CRect box;
  DV_GetWindowRect(&box);
  CRect own;
  m_pListView->GetWindowRect(&own);
  // Three hits give 3 * kRowHeight + 2. "Not found" with five recommendations gives 6 * kRowHeight
  // + 2, the extra row being the message line.
  const int height =
      (notFound ? kRowHeight : 0) + kRowHeight * static_cast<int>(m_vecResults.size()) + 2;
  m_pListView->SetWindowPos(nullptr, mainRect.left + box.left, mainRect.top + box.bottom + 4,
                            own.Width(), height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  m_pListView->DM_Invalidate();
  // The Win32 focus goes to the main window first and the framework's focus then to the box, so
  // the user can go on typing with the list open.
  if (top) ::SetFocus(top);
  if (m_pEdit) m_pEdit->DV_SetFocusWnd();
}

// ---- opening -------------------------------------------------------------------

std::wstring SearchGameControl::OpenAddress(const SearchGameItem& item, const std::wstring& navTemplate) {
  // Type 3 puts the code into the template in upper case, so "abc" goes in as "ABC", and type 4
  // brings its own address. Any other type gives an empty string.
  if (item.searchType == 3)
    return FillAddressTemplate(navTemplate, {KVBASE::URLEncode(UpperCase(item.searchCode))});
  if (item.searchType == 4) return item.linkUrl;
  return std::wstring();
}

void SearchGameControl::OpenSelected() {
  // While this is false, OnEditSetFocus ignores focus that returns to the box; otherwise hiding
  // the list or opening the page could start a new search that brings the list back.
  m_bReady = false;
  HideListView();
  const std::wstring form = ConfiguredUrl(L"urlNavigatSearchGame");
  // -1 stands for no list box, and the range test below then opens nothing. That test also guards
  // the index into m_vecResults.
  const int sel = m_pListBox ? m_pListBox->GetCurSel() : -1;
  if (form.empty()) {
    DMLOG(3, L"[searchgame] no address for \"urlNavigatSearchGame\"; nothing is opened");
  } else if (sel >= 0 && sel < static_cast<int>(m_vecResults.size())) {
    const SearchGameItem& item = m_vecResults[static_cast<size_t>(sel)];
    Bundle data;
    data.putStringW(XML_URL, OpenAddress(item, form));
    data.putStringW(XML_TITLE, item.searchName + kTitleSuffix);
    EventGlobal::fireEvent("GSEVT_WEB_OPEN_URL", data);
  }
  m_bReady = true;
}

// ---- the pop-up ----------------------------------------------------------------

bool SearchGameControl::IsListViewVisible() const {
  return m_pListView && m_pListView->IsWindow() && m_pListView->IsWindowVisible();
}

void SearchGameControl::HideListView() {
  if (m_pListView && m_pListView->IsWindow()) m_pListView->ShowWindow(SW_HIDE);
}

void SearchGameControl::DropEditFocus() {
  if (m_pEdit && m_pEdit->DM_IsFocusWnd()) m_pEdit->DV_KillFocusWnd();
}

void SearchGameControl::MoveSelection(int step) {
  if (!m_pListBox) return;
  const int count = m_pListBox->GetCount();
  if (count <= 0) return;
  const int cur = m_pListBox->GetCurSel();
  // With nothing selected either direction starts at row 0. The ends do not wrap: with 3 rows, a
  // step down from row 2 gives 3 and is set back to 2.
  int next = cur < 0 ? 0 : cur + step;
  if (next < 0) next = 0;
  if (next >= count) next = count - 1;
  if (next != cur) m_pListBox->SetCurSel(next);
  m_pListBox->EnsureVisible(next);
  m_pListBox->DM_Invalidate();
}

void SearchGameControl::Report(const wchar_t* key, const wchar_t* label) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  MxrDataReport* reporter = impl ? impl->GetDataReport() : nullptr;
  if (reporter) reporter->PostEvent(key, label);
}

// TRUE swallows the message and FALSE lets it go on to its window. While the list is hidden
// everything passes, so Tab, the arrows and Enter keep their usual meaning.
BOOL SearchGameControl::PreTranslateMessage(MSG* pMsg) {
  if (!pMsg || !IsListViewVisible()) return FALSE;
  switch (pMsg->message) {
    case WM_KEYDOWN:
      if (pMsg->wParam == VK_TAB || pMsg->wParam == VK_DOWN) {
        MoveSelection(1);
        return TRUE;
      }
      if (pMsg->wParam == VK_UP) {
        MoveSelection(-1);
        return TRUE;
      }
      if (pMsg->wParam == VK_RETURN) {
        HideListView();
        Report(kReportEnter, L"点击/客户端/搜索/回车键");
        OpenSelected();
        return TRUE;
      }
      // Other keys go on to the box, so typing continues while the list is open.
      return FALSE;
    case WM_LBUTTONUP: {
      if (!m_pListBox) return FALSE;
      const POINT pt = ScreenPointOf(*pMsg);
      CRect list;
      m_pListBox->DV_GetWindowRect(&list);
      CRect view;
      m_pListView->GetWindowRect(&view);
      // The list's rectangle is relative to the pop-up, while pt is in screen coordinates, so it
      // is moved by the pop-up's corner before the comparison.
      list.OffsetRect(view.left, view.top);
      if (!list.PtInRect(pt)) return FALSE;
      // The text in the box decides only which report is sent; the row is opened the same way in
      // both cases.
      if (TrimBlanks(m_pEdit ? m_pEdit->GetWindowText() : std::wstring()).empty())
        Report(kReportRecommend, L"点击/客户端/搜索/游戏推荐");
      else
        Report(kReportList, L"点击/客户端/搜索/列表");
      OpenSelected();
      return TRUE;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDBLCLK: {
      const POINT pt = ScreenPointOf(*pMsg);
      CRect view;
      m_pListView->GetWindowRect(&view);
      CRect box;
      DV_GetWindowRect(&box);
      HWND host = GetContainerHWnd();
      POINT origin = {0, 0};
      if (host) ClientToScreen(host, &origin);
      // The box is relative to its host window, so the host's client origin is added: with the
      // origin at (100, 50) a left edge of 20 becomes 120.
      box.OffsetRect(origin.x, origin.y);
      if (!view.PtInRect(pt) && !box.PtInRect(pt)) {
        DropEditFocus();
        HideListView();
      }
      // The message is passed on even when it closed the list, so whatever was clicked still
      // reacts to it.
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// ---- control and bus events -------------------------------------------------------

DM::DMCode SearchGameControl::OnSearchButton(DM::DMEventArgs* pEvt) {
  (void)pEvt;
  // The button has two roles: with the list hidden it searches at once, without the delay, and
  // with the list visible it opens the selected row.
  if (!IsListViewVisible()) {
    DoSearchGame();
    return DM::DM_ECODE_OK;
  }
  Report(kReportButton, L"点击/客户端/搜索/按钮");
  HideListView();
  OpenSelected();
  return DM::DM_ECODE_OK;
}

DM::DMCode SearchGameControl::OnEditSetFocus(DM::DMEventArgs* pEvt) {
  // The framework fires the same event when the pointer enters the box; only
  // the keyboard focus counts.
  if (static_cast<DM::DMEventSetFocusArgs*>(pEvt)->m_bMouse) return DM::DM_ECODE_OK;
  // OpenSelected is at work, and focus that comes back during it is not the user's wish to search.
  if (!m_bReady) return DM::DM_ECODE_OK;
  SetAttribute(L"skin", kSkinFocus, false);
  DM_Invalidate();
  // Focus alone starts a search, even before anything is typed.
  m_searchTimer.Start(kSearchDelayMs);
  return DM::DM_ECODE_OK;
}

DM::DMCode SearchGameControl::OnEditKillFocus(DM::DMEventArgs* pEvt) {
  // The pointer leaving the box is not a loss of keyboard focus, so the focused skin stays.
  if (static_cast<DM::DMEventKillFocusArgs*>(pEvt)->m_bMouse) return DM::DM_ECODE_OK;
  SetAttribute(L"skin", kSkinBlur, false);
  DM_Invalidate();
  return DM::DM_ECODE_OK;
}

DM::DMCode SearchGameControl::OnEditNotify(DM::DMEventArgs* pEvt) {
  // Other rich edit notifications are ignored, so only a change of the text leads to a new search.
  if (static_cast<DM::DMEventRENotifyArgs*>(pEvt)->m_iNotify == EN_CHANGE) m_searchTimer.Start(kSearchDelayMs);
  return DM::DM_ECODE_OK;
}

bool SearchGameControl::slotMainWndActive(EventSender* sender, Bundle& data) {
  (void)sender;
  // nState 0 is WA_INACTIVE. A missing value reads as 1, so the focus is dropped only when the
  // event really says so.
  if (data.getInt(L"nState", 1) == 0 && IsListViewVisible()) DropEditFocus();
  return true;
}

bool SearchGameControl::slotMainWndParentNotify(EventSender* sender, Bundle& data) {
  (void)sender;
  (void)data;
  // With the list hidden there is nothing to close, and the box keeps its focus.
  if (m_pEdit && IsListViewVisible()) {
    DropEditFocus();
    HideListView();
  }
  return true;
}
