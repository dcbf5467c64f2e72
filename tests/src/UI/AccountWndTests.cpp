// The sub-account and trustee windows over a real hall: the managers talk
// to LobbyServices.exe, the rows are real item panels under Xvfb, clicked
// and typed into with window messages; the service's store shows what the
// windows did. Screenshots of both menus and the add windows go to
// build/screenshots/.
#include <windows.h>
#include <wininet.h>

#include <functional>
#include <mutex>
#include <algorithm>
#include <string>
#include <vector>

#include "AccountMgr.h"
#include "DMEventMgr.h"
#include "DUIButton.h"
#include "DUICheckBox.h"
#include "DUIComboBox.h"
#include "DUIIE.h"
#include "DUIItemPanel.h"
#include "DUIListBoxEx.h"
#include "DUITabCtrl.h"
#include "EventGlobal.h"
#include "GameHistoryMgr.h"
#include "GameListMgr.h"
#include "HallTestSupport.h"
#include "JSObject.h"
#include "KvConfirmWnd.h"
#include "KvContainHall.h"
#include "KvDateReport.h"
#include "KvIERealWnd.h"
#include "KvIEWnd.h"
#include "KvString.h"
#include "KvTuoGuanAddWnd.h"
#include "KvTuoGuanWnd.h"
#include "KvXiaoHaoAddWnd.h"
#include "KvXiaoHaoWnd.h"
#include "LobbyProcess.h"
#include "LoginUserInfo.h"
#include "QnWindowMgr.h"
#include "SecretScan.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "VrnTestSupport.h"
#include "httplib.h"

namespace {

const wchar_t kSessionValue[] = L"WndS3ss10n-2024";
// The managers' list updates: sub, big, trustee, managed.
const char* const kUpdates[] = {"GSEVT_ACCOUNT_SUB_UPDATE", "GSEVT_ACCOUNT_BIG_UPDATE",
                                "GSEVT_ACCOUNT_TRUSTEE_UPDATE", "GSEVT_ACCOUNT_MANAGED_UPDATE"};

// Events with their payloads. The managers fire theirs on the request
// service's threads, several at once: the record is locked. Each event is
// also counted when the UI thread takes it: the windows, which connect
// their UI slots later, refill their rows in the same turn of the queue.
class LockedEvents {
 public:
  void Listen(const char* name) {
    EventGlobal::connectEvent(name, this, &LockedEvents::OnEvent);
    EventGlobal::connectUiEvent(name, this, &LockedEvents::OnUiEvent);
  }
  bool OnEvent(EventSender* sender, Bundle& data) {
    std::lock_guard<std::mutex> hold(lock_);
    seen_.emplace_back(sender ? sender->getEventName() : std::string(), data);
    return true;
  }
  bool OnUiEvent(EventSender* sender, Bundle&) {
    std::lock_guard<std::mutex> hold(lock_);
    taken_.push_back(sender ? sender->getEventName() : std::string());
    return true;
  }
  int Count(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const auto& e : seen_) n += e.first == name;
    return n;
  }
  // How many of that name the UI thread has taken.
  int CountOnUi(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(std::count(taken_.begin(), taken_.end(), name));
  }
  // The payload of the last event of that name; empty when none came.
  Bundle Last(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    for (size_t i = seen_.size(); i-- > 0;) {
      if (seen_[i].first == name) return seen_[i].second;
    }
    return Bundle();
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<std::string, Bundle>> seen_;
  std::vector<std::string> taken_;
};

class AccountWndTest : public uitest::HallFixture {
 protected:
  void SetUp() override {
    LoginUserInfo::GetInstance();
    ASSERT_TRUE(lobby_.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log")));
    ASSERT_NO_FATAL_FAILURE(StartHall(lobby_.Url()));
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    ASSERT_NO_FATAL_FAILURE(LoadConfig());
    impl_->m_pDateReport.Attach(new KvDateReport());
    impl_->m_pWindowMgr.Attach(new QnWindowMgr());
    impl_->m_pGameListMgr.Attach(new GameListMgr());
    impl_->m_pGameHistoryMgr.Attach(new GameHistoryMgr());
    impl_->m_pGameListMgr->SetOnlineServerListForTesting(L"xxcq", {{L"s12", L"12服"}, {L"s7", L"7服"}});
    impl_->m_pGameListMgr->SetGameListForTesting({{L"xxcq", L"仙侠传奇", L"xianxiachuanqi"}});
    impl_->m_pAccountSubMgr.Attach(new AccountSubMgr());
    impl_->m_pAccountBigMgr.Attach(new AccountBigMgr());
    impl_->m_pAccountTrusteeMgr.Attach(new AccountTrusteeMgr());
    impl_->m_pAccountManagedMgr.Attach(new AccountManagedMgr());
    for (AccountMgrBase* m : Managers()) m->ConnectEvents();
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    wnd_->SetWindowPos(nullptr, 40, 40, 1000, 640, SWP_NOACTIVATE);
    wnd_->ShowWindow(SW_SHOWNOACTIVATE);
    FinishMainWindow();
    for (const char* name : {"GSEVT_WEB_OPEN_GAME", "GSEVT_SHOW_TIPS_EVT", "GSEVT_ACCOUNT_MANAGED_ADD"}) {
      events_.Listen(name);
    }
    for (const char* name : kUpdates) events_.Listen(name);
    DisconnectOnStop(&events_);
    KvContainHall::SetForTesting(&hall_rec_);
    hall_rec_.main_ = hwnd_;
    LoginUserInfo* login = LoginUserInfo::GetInstance();
    login->SetLoginType(LoginUserInfo::kTzAccount);
    login->SetCookieString(L"tzuid=1001; username=alice; sid=" + std::wstring(kSessionValue));
    EventGlobal::fireEvent("GSEVT_LOGIN_SUCCESS");
    ASSERT_TRUE(PumpUntil([&] {
      return Count("GSEVT_ACCOUNT_SUB_UPDATE") && Count("GSEVT_ACCOUNT_BIG_UPDATE") &&
             Count("GSEVT_ACCOUNT_TRUSTEE_UPDATE") && Count("GSEVT_ACCOUNT_MANAGED_UPDATE");
    }));
    // The user's history as loaded from the service, so the adds below and
    // those of the windows go straight into the lists.
    impl_->m_pGameHistoryMgr->LoadGameHistoryFromServer();
    ASSERT_TRUE(PumpUntil([&] { return impl_->m_pGameHistoryMgr->GetState() == 2; }));
    // The chooser starts on the user's latest game.
    impl_->m_pGameHistoryMgr->Add(1, L"xxcq", L"s7", L"alice", 0);
  }
  std::vector<AccountMgrBase*> Managers() {
    return {impl_->m_pAccountSubMgr.get(), impl_->m_pAccountBigMgr.get(),
            impl_->m_pAccountTrusteeMgr.get(), impl_->m_pAccountManagedMgr.get()};
  }
  // Entries of the history's list of that type for that game, server and account.
  int HistoryCount(int type, const wchar_t* game, const wchar_t* server, const wchar_t* account) {
    std::vector<GameHistoryRecord> records;
    impl_->m_pGameHistoryMgr->GetRecords(type, records);
    return static_cast<int>(std::count_if(records.begin(), records.end(), [&](const GameHistoryRecord& r) {
      return r.g == game && r.s == server && r.p == account;
    }));
  }

  void TearDown() override {
    if (impl_ && impl_->m_pWindowMgr) impl_->m_pWindowMgr->CloseAllWnd();
    KvContainHall::SetForTesting(nullptr);
    StopHall();
    LoginUserInfo::GetInstance()->Reset();
  }
  void OnMainWindowGone() override {
    if (!impl_) return;
    impl_->m_pWindowMgr.Release();
    for (AccountMgrBase* m : Managers()) {
      if (m) m->Uninit();
    }
    impl_->m_pAccountSubMgr.Release();
    impl_->m_pAccountBigMgr.Release();
    impl_->m_pAccountTrusteeMgr.Release();
    impl_->m_pAccountManagedMgr.Release();
  }

  static bool PumpUntil(const std::function<bool()>& done, DWORD ms = 10000) {
    return kvtest::PumpUntil(done, ms);
  }
  int Count(const std::string& name) { return events_.Count(name); }

  std::string Store() {
    httplib::Client client("127.0.0.1", lobby_.port());
    auto res = client.Get("/user/test/store");
    return res ? res->body : std::string();
  }
  bool StoreHas(const std::string& text, bool present = true) {
    return PumpUntil([&] { return (Store().find(text) != std::string::npos) == present; });
  }

  // Showing asks two managers for fresh lists: their replies rebuild the
  // rows (on the UI thread, after the manager has dropped the request), so
  // the tests act once both replies have fired their updates, no request
  // is left and the UI thread has taken every update fired so far.
  void SettleLists(const std::vector<std::pair<const char*, int>>& fired_before) {
    EXPECT_TRUE(PumpUntil([&] {
      for (AccountMgrBase* m : Managers()) {
        if (m->GetPendingCountForTesting() != 0) return false;
      }
      for (const auto& update : fired_before) {
        if (Count(update.first) <= update.second) return false;
      }
      for (const char* name : kUpdates) {
        if (events_.CountOnUi(name) != Count(name)) return false;
      }
      return true;
    })) << "the lists of the shown window never came in";
  }
  KvXiaoHaoWnd* OpenXiaoHao(unsigned tab) {
    const std::vector<std::pair<const char*, int>> before = {
        {kUpdates[0], Count(kUpdates[0])}, {kUpdates[1], Count(kUpdates[1])}};
    impl_->m_pWindowMgr->ShowXiaoHaoWnd(static_cast<int>(tab));
    SettleLists(before);
    return impl_->m_pWindowMgr->GetXiaoHaoWnd();
  }
  KvTuoGuanWnd* OpenTuoGuan(unsigned tab) {
    const std::vector<std::pair<const char*, int>> before = {
        {kUpdates[2], Count(kUpdates[2])}, {kUpdates[3], Count(kUpdates[3])}};
    impl_->m_pWindowMgr->ShowTuoGuanWnd(static_cast<int>(tab));
    SettleLists(before);
    return impl_->m_pWindowMgr->GetTuoGuanWnd();
  }
  static DM::DUIListBoxEx* List(DM::DMHWnd* wnd, const wchar_t* name) {
    return wnd->FindChildByNameT<DM::DUIListBoxEx>(name);
  }
  // The row's control's centre in the window's client coordinates.
  static POINT At(DM::DUIListBoxEx* list, int row, const wchar_t* control) {
    RECT item = {}, rc = {};
    list->GetItemRect(row, &item);
    DM::DUIWindow* c = list->GetItemPanel(row)->FindChildByName(control);
    if (c) c->DV_GetWindowRect(&rc);
    return POINT{item.left + (rc.left + rc.right) / 2, item.top + (rc.top + rc.bottom) / 2};
  }
  static void Click(DM::DMHWnd* wnd, POINT pt) {
    const LPARAM at = MAKELPARAM(pt.x, pt.y);
    wnd->SendMessageW(WM_MOUSEMOVE, 0, at);
    wnd->SendMessageW(WM_LBUTTONDOWN, MK_LBUTTON, at);
    wnd->SendMessageW(WM_LBUTTONUP, 0, at);
    kvtest::PumpPending();
  }
  static void ClickRow(DM::DMHWnd* wnd, DM::DUIListBoxEx* list, int row, const wchar_t* control) {
    Click(wnd, At(list, row, control));
  }
  static std::wstring RowText(DM::DUIListBoxEx* list, int row, const wchar_t* control) {
    DM::DUIWindow* c = list->GetItemPanel(row)->FindChildByName(control);
    return c ? c->DV_GetWindowText() : L"(none)";
  }
  // Answers the next confirm box (1 OK, 2 cancel; the box's buttons have
  // their own tests) and keeps its question.
  void AnswerConfirm(int code) {
    question_.clear();
    answer_.reset();  // one driver at a time: the old one's end clears the step
    answer_.reset(new uitest::ModalDriver([this, code] {
      std::vector<KvConfirmWnd*> boxes = uitest::Windows<KvConfirmWnd>();
      if (boxes.empty()) return false;
      question_ = uitest::TextOf(boxes[0], L"message");
      boxes[0]->EndDialog(code);
      return true;
    }));
  }
  static std::wstring CookieFor(const std::wstring& url) {
    wchar_t buf[2048] = {};
    DWORD size = sizeof(buf);
    return InternetGetCookieW(url.c_str(), nullptr, buf, &size) ? std::wstring(buf) : std::wstring();
  }
  Bundle LastTip() { return events_.Last("GSEVT_SHOW_TIPS_EVT"); }
  std::vector<std::string> ReportKeys() {
    std::vector<std::string> keys;
    for (JSObject& e : halltest::ReadReports(root_)) keys.push_back(e["key"].toString());
    for (const std::wstring& r : hall_rec_.reports) keys.push_back(KVBASE::w2a(r.substr(0, r.find(L' ')), 65001));
    return keys;
  }
  bool Reported(const std::string& key) {
    return PumpUntil([&] {
      for (const std::string& k : ReportKeys()) {
        if (k == key) return true;
      }
      return false;
    }, 5000);
  }
  void ExpectNoSecrets() {
    const std::vector<std::string> hits =
        kvtest::FindSecrets({root_.path()}, {root_.Sub(L"lobby.log")}, {kSessionValue});
    EXPECT_TRUE(hits.empty()) << hits.front();
  }
  Bundle LastOpen() { return events_.Last("GSEVT_WEB_OPEN_GAME"); }

  kvtest::TestLog log_{root_};
  kvtest::LobbyProcess lobby_;
  uitest::RecordingHall hall_rec_;
  LockedEvents events_;
  std::unique_ptr<uitest::ModalDriver> answer_;
  std::wstring question_;
};

TEST_F(AccountWndTest, TheSubAccountMenuListsBothKindsOfAccount) {
  KvXiaoHaoWnd* w = OpenXiaoHao(0);
  ASSERT_NE(nullptr, w);
  ASSERT_TRUE(w->IsWindowVisible());
  DM::DUIListBoxEx* subs = List(w, L"sublistbox");
  ASSERT_NE(nullptr, subs);
  ASSERT_EQ(3, subs->GetCount());
  EXPECT_STREQ(L"alice_gold", subs->GetItemPanel(0)->GetName());
  EXPECT_EQ(L"打金小号", RowText(subs, 0, L"subname"));
  EXPECT_EQ(L"仓库号", RowText(subs, 1, L"subname"));
  EXPECT_EQ(L"alice_pk", RowText(subs, 2, L"subname"));  // no nickname: the account
  EXPECT_EQ(L"账号：alice_pk", RowText(subs, 2, L"subaccount"));
  ASSERT_NO_FATAL_FAILURE(uitest::SaveScreenshot(*w, L"xiaohaomenu.png"));
  // Any tab but 0 is the big accounts.
  w = OpenXiaoHao(5);
  EXPECT_EQ(1, w->GetCurTab());
  DM::DUIListBoxEx* bigs = List(w, L"biglistbox");
  ASSERT_EQ(1, bigs->GetCount());
  EXPECT_STREQ(L"bob", bigs->GetItemPanel(0)->GetName());
  EXPECT_EQ(L"鲍勃的大号", RowText(bigs, 0, L"bigname"));
  EXPECT_EQ(nullptr, bigs->GetItemPanel(0)->FindChildByName(L"subenterbtn"));
  ASSERT_NO_FATAL_FAILURE(uitest::SaveScreenshot(*w, L"xiaohaomenu_big.png"));
}

// The three ways a nickname edit ends each send the rename; the store
// holds the new alias.
TEST_F(AccountWndTest, ARenameCommitsOnEnterKillFocusOrAnOutsideClick) {
  KvXiaoHaoWnd* w = OpenXiaoHao(0);
  ASSERT_NE(nullptr, w);
  DM::DUIListBoxEx* subs = List(w, L"sublistbox");
  ASSERT_EQ(3, subs->GetCount());
  struct Case {
    const char* name;
    int row;
    const wchar_t* alias;
    std::function<void(DM::DUIWindow* edit)> commit;
  };
  const Case cases[] = {
      {"enter", 0, L"金", [&](DM::DUIWindow* edit) {
         LRESULT r = 0;
         edit->ProcessDuiMessage(WM_KEYDOWN, VK_RETURN, 1, r);
       }},
      {"kill focus", 1, L"仓", [&](DM::DUIWindow* edit) { edit->DV_KillFocusWnd(); }},
      {"outside click", 2, L"PK", [&](DM::DUIWindow*) { Click(w, POINT{30, 60}); }},
  };
  int updates = Count("GSEVT_ACCOUNT_SUB_UPDATE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string account = KVBASE::w2a(subs->GetItemPanel(c.row)->GetName(), 65001);
    ClickRow(w, subs, c.row, L"submodbtn");
    DM::DUIWindow* edit = subs->GetItemPanel(c.row)->FindChildByName(L"subedit");
    ASSERT_NE(nullptr, edit);
    ASSERT_TRUE(edit->DM_IsVisible());
    if (c.row == 0) {
      ASSERT_NO_FATAL_FAILURE(uitest::SaveScreenshot(*w, L"xiaohaomenu_rename.png"));
    }
    SubAccountInfo record;
    ASSERT_TRUE(impl_->m_pAccountSubMgr->FindAccount(subs->GetItemPanel(c.row)->GetName(), record));
    EXPECT_EQ(record.aliasName, edit->DV_GetWindowText());  // the nickname itself, to type over
    // Typed over the selected nickname; the keys go to the edit itself, so
    // a window of a parallel test taking the activation changes nothing.
    edit->DV_SetWindowText(c.alias);
    c.commit(edit);
    EXPECT_FALSE(edit->DM_IsVisible());
    ASSERT_TRUE(StoreHas("\"small\":\"" + account + "\",\"alias\":\"" + KVBASE::w2a(c.alias, 65001) + "\""))
        << Store();
    ASSERT_TRUE(PumpUntil([&] { return Count("GSEVT_ACCOUNT_SUB_UPDATE") > updates; }));
    updates = Count("GSEVT_ACCOUNT_SUB_UPDATE");
    EXPECT_TRUE(PumpUntil([&] { return RowText(List(w, L"sublistbox"), c.row, L"subname") == c.alias; }));
  }
  ExpectNoSecrets();
}

TEST_F(AccountWndTest, DeleteAsksThenTheAccountLeavesWithItsTipAndReport) {
  KvXiaoHaoWnd* w = OpenXiaoHao(0);
  ASSERT_NE(nullptr, w);
  DM::DUIListBoxEx* subs = List(w, L"sublistbox");
  ASSERT_EQ(3, subs->GetCount());
  // Cancel deletes nothing.
  AnswerConfirm(2);
  ClickRow(w, subs, 2, L"subdelbtn");
  ASSERT_TRUE(answer_->Done());
  PumpUntil([] { return false; }, 300);
  EXPECT_NE(std::string::npos, Store().find("alice_pk"));
  AnswerConfirm(1);
  ClickRow(w, subs, 2, L"subdelbtn");
  ASSERT_TRUE(answer_->Done());
  EXPECT_EQ(L"您确定要删除该小号？", question_);
  ASSERT_TRUE(StoreHas("alice_pk", false));
  ASSERT_TRUE(PumpUntil([&] { return List(w, L"sublistbox")->GetCount() == 2; }));
  Bundle tip = LastTip();
  EXPECT_EQ(2, tip.getInt(L"TYPE", -1));
  EXPECT_EQ(L"删除成功", tip.getStringW(L"CONTENT"));
  EXPECT_TRUE(Reported("click/lby_cb/cb_a_mpp/cb_mppdel"));
  ExpectNoSecrets();
}

TEST_F(AccountWndTest, EnterFiresTheOpenGameEventAndAddsToTheHistory) {
  KvXiaoHaoWnd* w = OpenXiaoHao(0);
  ASSERT_NE(nullptr, w);
  DM::DUIListBoxEx* subs = List(w, L"sublistbox");
  ASSERT_EQ(3, subs->GetCount());
  ClickRow(w, subs, 0, L"subenterbtn");
  ASSERT_EQ(1, Count("GSEVT_WEB_OPEN_GAME"));
  Bundle open = LastOpen();
  EXPECT_EQ(L"xxcq", open.getStringW(L"GAMEID"));
  EXPECT_EQ(L"s7", open.getStringW(L"SERVERID"));  // the servers show newest first
  EXPECT_EQ(L"alice_gold", open.getStringW(L"PASSPORT"));
  EXPECT_EQ(L"打金小号", open.getStringW(L"ALIAS"));
  EXPECT_EQ(L"仙侠传奇[s7]-打金小号", open.getStringW(L"TITLE"));
  EXPECT_EQ(L"LBY_CB/CB_A_MPP/FROM_SUBACCOUNT", open.getStringW(L"REF"));
  EXPECT_EQ(L"客户端/小号/右边进入游戏", open.getStringW(L"REFDESC"));
  EXPECT_EQ(L"from_subaccount", open.getStringW(L"FROM"));
  // The history may be loading the user's lists: the add is replayed after.
  PumpUntil([&] { return HistoryCount(2, L"xxcq", L"s7", L"alice_gold") == 1; });
  EXPECT_EQ(1, HistoryCount(2, L"xxcq", L"s7", L"alice_gold"));
  EXPECT_TRUE(Reported("click/lby_cb/cb_a_mpp/cb_mpppid"));
  // All at once: one event per sub account, in list order.
  uitest::PostClick(w, L"openallbutton");
  PumpUntil([&] { return Count("GSEVT_WEB_OPEN_GAME") == 4; });
  EXPECT_EQ(4, Count("GSEVT_WEB_OPEN_GAME"));
  EXPECT_EQ(L"alice_pk", LastOpen().getStringW(L"PASSPORT"));
  EXPECT_EQ(L"仙侠传奇[s7]-", LastOpen().getStringW(L"TITLE"));
  EXPECT_TRUE(Reported("click/lby_cb/cb_a_mpp/cb_mppallpid"));
}

// The add window's page comes from the lobby; the page's calls arrive
// through window.external. The cookie goes only to the hall's own domain.
TEST_F(AccountWndTest, TheAddWindowFollowsItsPageFunctions) {
  KvXiaoHaoWnd* w = OpenXiaoHao(0);
  ASSERT_NE(nullptr, w);
  uitest::PostClick(w, L"addsubbutton");
  ASSERT_TRUE(PumpUntil([&] { return w->GetAddWnd() && w->GetAddWnd()->IsWindowVisible(); }));
  KvXiaoHaoAddWnd* add = w->GetAddWnd();
  RECT list = {}, rc = {};
  w->GetWindowRect(&list);
  add->GetWindowRect(&rc);
  EXPECT_EQ(list.right - 36, rc.left);
  EXPECT_EQ(list.top, rc.top);
  EXPECT_EQ(346, rc.right - rc.left);
  DM::DUIIE* page = add->GetPage();
  ASSERT_NE(nullptr, page);
  ASSERT_TRUE(PumpUntil([&] { return page->GetTitle() == L"添加小号"; })) << page->GetTitle();
  ASSERT_NO_FATAL_FAILURE(uitest::SaveScreenshot(*add, L"xiaohaoadd.png"));
  ASSERT_NE(nullptr, add->GetPagePlaceholder()->GetRealWnd());
  ASSERT_NO_FATAL_FAILURE(uitest::SaveScreenshot(*add->GetPagePlaceholder()->GetRealWnd(), L"xiaohaoadd_page.png"));
  std::wstring result;
  // Another site's page: opened, without the cookie.
  EXPECT_EQ(S_OK, page->CallExternal(L"SubaccountRegister", {L"http://example.invalid/reg"}, &result));
  add->GetWindowRect(&rc);
  EXPECT_EQ(676, rc.right - rc.left);
  EXPECT_EQ(616, rc.bottom - rc.top);
  EXPECT_NE(std::string::npos, log_.Text().find("page on host example.invalid opened without the login cookie"));
  // The store of cookies: the hall's own page has the login cookie, the
  // other site has none.
  EXPECT_NE(L"", CookieFor(impl_->m_pCfgMgr->GetUrl(L"hallAddSubAccount")));
  EXPECT_EQ(L"", CookieFor(L"http://example.invalid/reg"));
  EXPECT_EQ(S_OK, page->CallExternal(L"subaccountregister", {}, &result));
  ASSERT_TRUE(PumpUntil([&] { return page->GetTitle() == L"注册小号"; })) << page->GetTitle();
  // A refusal: a warning with the page's text, the add page again.
  EXPECT_EQ(S_OK, page->CallExternal(L"addSubaccountCallback", {L"false", L"账号或密码错误"}, &result));
  add->GetWindowRect(&rc);
  EXPECT_EQ(346, rc.right - rc.left);
  Bundle tip = LastTip();
  EXPECT_EQ(0, tip.getInt(L"TYPE", -1));
  EXPECT_EQ(L"账号或密码错误", tip.getStringW(L"CONTENT"));
  EXPECT_EQ(S_OK, page->CallExternal(L"addSubaccountCallback", {L"TRUE"}, &result));
  EXPECT_FALSE(add->IsWindowVisible());
  tip = LastTip();
  EXPECT_EQ(2, tip.getInt(L"TYPE", -1));
  EXPECT_EQ(L"添加成功", tip.getStringW(L"CONTENT"));
  EXPECT_EQ(reinterpret_cast<INT_PTR>(w->GetSafeHwnd()), tip.getInt(L"HWND", 0));
  EXPECT_TRUE(Reported("click/lby_cb/cb_a_mpp/cb_mppadd"));
  ExpectNoSecrets();
}

TEST_F(AccountWndTest, TheTrusteeMenuRenamesEntersAndDeletesTrusts) {
  KvTuoGuanWnd* w = OpenTuoGuan(0);
  ASSERT_NE(nullptr, w);
  DM::DUIListBoxEx* trusts = List(w, L"trusteelistbox");
  ASSERT_NE(nullptr, trusts);
  ASSERT_EQ(2, trusts->GetCount());
  EXPECT_STREQ(L"bob_xxcq_s12", trusts->GetItemPanel(0)->GetName());
  EXPECT_EQ(L"鲍勃的战士", RowText(trusts, 0, L"trusteename"));
  EXPECT_EQ(L"仙侠传奇 12服", RowText(trusts, 0, L"gameserver"));
  ASSERT_NO_FATAL_FAILURE(uitest::SaveScreenshot(*w, L"tuoguanmenu.png"));
  // Enter plays the entrusting account on the trust's own game and server.
  ClickRow(w, trusts, 0, L"trusteeenterbtn");
  ASSERT_EQ(1, Count("GSEVT_WEB_OPEN_GAME"));
  Bundle open = LastOpen();
  EXPECT_EQ(L"xxcq", open.getStringW(L"GAMEID"));
  EXPECT_EQ(L"s12", open.getStringW(L"SERVERID"));
  EXPECT_EQ(L"bob", open.getStringW(L"PASSPORT"));
  EXPECT_EQ(L"仙侠传奇[s12]-鲍勃的战士", open.getStringW(L"TITLE"));
  EXPECT_EQ(L"from_managed", open.getStringW(L"FROM"));
  EXPECT_EQ(L"LBY_CB/CB_A_TRUST/FROM_MANAGED", open.getStringW(L"REF"));
  PumpUntil([&] { return HistoryCount(3, L"xxcq", L"s12", L"bob") == 1; });
  EXPECT_EQ(1, HistoryCount(3, L"xxcq", L"s12", L"bob"));
  EXPECT_TRUE(Reported("click/lby_cb/cb_a_trust/cb_trupid"));
  // Rename by Enter.
  ClickRow(w, trusts, 1, L"trusteemodbtn");
  DM::DUIWindow* edit = trusts->GetItemPanel(1)->FindChildByName(L"trusteeedit");
  ASSERT_NE(nullptr, edit);
  edit->DV_SetWindowText(L"卡罗尔");
  LRESULT r = 0;
  edit->ProcessDuiMessage(WM_KEYDOWN, VK_RETURN, 1, r);
  ASSERT_TRUE(StoreHas("\"server\":\"s3\",\"aliasName\":\"卡罗尔\"")) << Store();
  // Delete after the question.
  const int updates = Count("GSEVT_ACCOUNT_TRUSTEE_UPDATE");
  ASSERT_TRUE(PumpUntil([&] { return Count("GSEVT_ACCOUNT_TRUSTEE_UPDATE") > updates - 1; }));
  trusts = List(w, L"trusteelistbox");
  AnswerConfirm(1);
  ClickRow(w, trusts, 0, L"trusteedelbtn");
  ASSERT_TRUE(answer_->Done());
  EXPECT_EQ(L"您确定要取消与该账号的托管关系？", question_);
  ASSERT_TRUE(StoreHas("\"entrustPassport\":\"bob\",\"trusteePassport\":\"alice\"", false)) << Store();
  ASSERT_TRUE(PumpUntil([&] { return List(w, L"trusteelistbox")->GetCount() == 1; }));
  ExpectNoSecrets();
}

// A row stands for its own record: a trust that left the manager's list
// after the rows were built is not acted on.
TEST_F(AccountWndTest, ARowWhoseTrustIsNoLongerListedIsSkipped) {
  KvTuoGuanWnd* w = OpenTuoGuan(0);
  ASSERT_NE(nullptr, w);
  DM::DUIListBoxEx* trusts = List(w, L"trusteelistbox");
  ASSERT_EQ(2, trusts->GetCount());
  // The list changes under the rows, before an update event redraws them.
  std::vector<TrustAccountInfo> before;
  impl_->m_pAccountTrusteeMgr->GetAccounts(before);
  ASSERT_EQ(2u, before.size());
  EventGlobal::removeEventIfThis(w);  // keep the old rows on screen
  impl_->m_pAccountTrusteeMgr->DelAccount(before[0]);
  ASSERT_TRUE(PumpUntil([&] {
    std::vector<TrustAccountInfo> now;
    impl_->m_pAccountTrusteeMgr->GetAccounts(now);
    return now.size() == 1;
  }));
  ClickRow(w, trusts, 0, L"trusteeenterbtn");
  EXPECT_EQ(0, Count("GSEVT_WEB_OPEN_GAME"));
  EXPECT_NE(std::string::npos, log_.Text().find("an action on a trust no longer listed skipped"));
}

TEST_F(AccountWndTest, AddingATrustIsGatedByTheSafetyBox) {
  KvTuoGuanWnd* w = OpenTuoGuan(1);
  ASSERT_NE(nullptr, w);
  EXPECT_EQ(1, List(w, L"managedlistbox")->GetCount());
  ASSERT_NO_FATAL_FAILURE(uitest::SaveScreenshot(*w, L"tuoguanmenu_managed.png"));
  uitest::PostClick(w, L"addentrustbutton");
  ASSERT_TRUE(PumpUntil([&] { return w->GetAddWnd() && w->GetAddWnd()->IsWindowVisible(); }));
  KvTuoGuanAddWnd* add = w->GetAddWnd();
  RECT rc = {};
  add->GetWindowRect(&rc);
  EXPECT_EQ(356, rc.right - rc.left);
  EXPECT_EQ(236, rc.bottom - rc.top);
  auto* ok = add->FindChildByNameT<DM::DUIButton>(L"okbutton");
  auto* check = add->FindChildByNameT<DM::DUICheckBox>(L"manage_safe_check");
  ASSERT_NE(nullptr, ok);
  ASSERT_NE(nullptr, check);
  EXPECT_TRUE(check->DM_IsChecked());
  // Untick: OK is off with its tip; tick again: on.
  uitest::PostClick(add, L"manage_safe_check");
  ASSERT_TRUE(PumpUntil([&] { return !check->DM_IsChecked(); }));
  EXPECT_TRUE(ok->DM_IsDisable());
  uitest::PostClick(add, L"okbutton");
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(0, Count("GSEVT_ACCOUNT_MANAGED_ADD"));
  uitest::PostClick(add, L"manage_safe_check");
  ASSERT_TRUE(PumpUntil([&] { return check->DM_IsChecked(); }));
  EXPECT_FALSE(ok->DM_IsDisable());
  // The safety tip shows while the pointer is over its area.
  DM::DUIWindow* area = add->FindChildByName(L"safetip");
  RECT a = {};
  area->DV_GetWindowRect(&a);
  add->SendMessageW(WM_MOUSEMOVE, 0, MAKELPARAM((a.left + a.right) / 2, (a.top + a.bottom) / 2));
  ASSERT_NE(nullptr, add->GetSafeTipWnd());
  EXPECT_TRUE(add->GetSafeTipWnd()->IsWindowVisible());
  RECT tip = {};
  add->GetSafeTipWnd()->GetWindowRect(&tip);
  EXPECT_EQ(rc.left + 254, tip.left);
  EXPECT_EQ(277, tip.right - tip.left);
  add->SendMessageW(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_FALSE(add->GetSafeTipWnd()->IsWindowVisible());
  // A trust to bob on the chosen game and server.
  auto* combo = add->FindChildByNameT<DM::DUIComboBox>(L"combo-account");
  ASSERT_NE(nullptr, combo);
  ASSERT_NE(nullptr, combo->GetEdit());
  combo->GetEdit()->DV_SetWindowText(L"bob");
  ASSERT_NO_FATAL_FAILURE(uitest::SaveScreenshot(*add, L"tuoguanadd.png"));
  uitest::PostClick(add, L"okbutton");
  ASSERT_TRUE(PumpUntil([&] { return Count("GSEVT_ACCOUNT_MANAGED_ADD") == 1; }));
  ASSERT_TRUE(StoreHas("\"entrustPassport\":\"alice\",\"trusteePassport\":\"bob\",\"game\":\"xxcq\",\"server\":\"s7\""))
      << Store();
  ASSERT_TRUE(PumpUntil([&] { return !add->IsWindowVisible(); }));
  // Refreshed and listed: the new trust and the shipped one.
  ASSERT_TRUE(PumpUntil([&] { return List(w, L"managedlistbox")->GetCount() == 2; }));
  EXPECT_TRUE(Reported("click/lby_cb/cb_a_trust/cb_truadd"));
  EXPECT_TRUE(Reported("click/lby_cb/cb_a_trust/cb_trutj"));
  ExpectNoSecrets();
}

}  // namespace
