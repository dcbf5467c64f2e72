// The login window's dialogs on their own, over a real main window: the
// error dialog's texts and buttons, the picture dialog with bytes it must
// only read, and the QQ and forgotten-password pages loaded from the lobby
// services, where only the QQ page's own origin may finish a login.
#include <windows.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Bundle.h"
#include "DMApp.h"
#include "DMLogDispatch.h"
#include "DUIIE.h"
#include "EventGlobal.h"
#include "ForgetPasswordWnd.h"
#include "KvContainHall.h"
#include "KvIERealWnd.h"
#include "LobbyProcess.h"
#include "LoginErrorDlg.h"
#include "LoopbackServer.h"
#include "PicCodeVerifyDlg.h"
#include "QQLoginMainWnd.h"
#include "TempDataRoot.h"
#include "UiPump.h"
#include "UiTestHall.h"
#include "gtest/gtest.h"
#include "httplib.h"

namespace {

using uitest::ModalDriver;

// Answers null when no T window is open and also when several are, so a driver tick that runs
// before the dialog exists sees null, answers false and is asked again on a later tick.
template <class T>
T* OnlyWindow() {
  std::vector<T*> found = uitest::Windows<T>();
  return found.size() == 1 ? found[0] : nullptr;
}

// Records every firing of one bus event (on the firing thread).
struct EventLog {
  // Registers this object's own address with the event bus, and the destructor removes it by the
  // same address. The log must therefore stay in one place while it listens. The tests declare it
  // ahead of the dialog, so it is destroyed after the dialog and also hears what is fired while
  // that goes down.
  explicit EventLog(const char* name) { EventGlobal::connectEvent(name, this, &EventLog::On); }
  ~EventLog() { EventGlobal::removeEventIfThis(this); }
  bool On(EventSender*, Bundle& data) {
    // Keeps a copy, because the reference belongs to the firing. The vector has no lock, so
    // another thread may read it only once the firing is over.
    seen.push_back(data);
    return true;
  }
  std::vector<Bundle> seen;
};

class LoginDlgsTest : public uitest::HallFixture {
 protected:
  // Called from the tests, or from a derived SetUp, because the lobby address differs and may be
  // known only once a server has started. A fatal failure inside a helper leaves just that helper,
  // so each stage is wrapped to stop this one too, and callers wrap StartOver in the same way.
  void StartOver(const std::wstring& lobby) {
    ASSERT_NO_FATAL_FAILURE(StartHall(lobby));
    ASSERT_NO_FATAL_FAILURE(LoadPack());
    ASSERT_NO_FATAL_FAILURE(AttachMainWindow());
    ASSERT_NO_FATAL_FAILURE(CreateMainWindow());
    wnd_->SetWindowPos(nullptr, 30, 40, 1000, 640, SWP_NOZORDER);
    wnd_->ShowWindow(SW_SHOW);
    FinishMainWindow();
    SetForegroundWindow(hwnd_);
    // Handles the messages that showing and activating the window have queued, so that a dialog
    // opened next starts from a settled owner.
    kvtest::PumpPending();
  }
  void SetUp() override {}
  // Runs after a test that broke off as well, so the hall is stopped even when StartOver got only
  // part of the way.
  void TearDown() override { StopHall(); }
};

// ---- the error dialog ------------------------------------------------------------------

TEST(LoginErrorCodeText, IsEmptyWithoutACodeAndPaddedToFourDigits) {
  // The flag alone decides whether there is a text: {3, false} stays empty, while {0, true} gives
  // 0000, so zero is no mark for "no code". Four digits is a minimum width and cuts nothing, as
  // 40001 shows. The last row would read -1 if the code were formatted as signed.
  struct Row {
    uint32_t code;
    bool show;
    const wchar_t* text;
  } rows[] = {
      {0, false, L""},
      {3, false, L""},
      {7, true, L"[错误代码:0007]"},
      {0, true, L"[错误代码:0000]"},
      {999, true, L"[错误代码:0999]"},
      {1000, true, L"[错误代码:1000]"},
      {40001, true, L"[错误代码:40001]"},
      {4294967295u, true, L"[错误代码:4294967295]"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.text, CLoginErrorDlg::CodeText(row.code, row.show)) << row.code;
}

// DoModal blocks this thread until the dialog ends, so the test works from a driver callback
// inside that loop. It collects what it sees in locals and compares them after DoModal has
// returned.
TEST_F(LoginDlgsTest, ErrorDialogShowsMessageAndCodeAndEndsOnEitherButton) {
  ASSERT_NO_FATAL_FAILURE(StartOver(uitest::kUnusedLobby));
  struct Row {
    const wchar_t* message;
    uint32_t code;
    bool show;
    const wchar_t* press;
    INT_PTR result;
    const wchar_t* expect_code;
    const wchar_t* shot;
  } rows[] = {
      {L"您输入的密码不正确，请重新输入。", 3, true, L"OkBtn", IDOK, L"[错误代码:0003]",
       L"LoginErrorDlg.png"},
      {L"网络连接失败，请检查网络后重试。", 0, false, L"CloseBtn", IDCANCEL, L"", nullptr},
  };
  for (const Row& row : rows) {
    std::unique_ptr<CLoginErrorDlg> dlg(new CLoginErrorDlg());
    dlg->SetError(row.message, row.code, row.show);
    std::wstring tips, code;
    HWND owner = nullptr;
    // Must exist before DoModal is called, since nothing after that call runs until the dialog has
    // ended. The callback answers false to be called again and true when its work is done.
    ModalDriver driver([&] {
      CLoginErrorDlg* open = OnlyWindow<CLoginErrorDlg>();
      if (!open) return false;
      // Texts and owner are read while the dialog is open; after DoModal its window can no longer
      // be asked.
      tips = uitest::TextOf(open, L"errortips");
      code = uitest::TextOf(open, L"errorcode");
      owner = GetWindow(open->GetSafeHwnd(), GW_OWNER);
      if (row.shot) uitest::SaveScreenshot(*open, row.shot);
      EXPECT_TRUE(uitest::PostClick(open, row.press));
      return true;
    });
    // The pressed button decides the answer: OkBtn gives IDOK and CloseBtn gives IDCANCEL. The
    // owner passed here is the one the callback finds through GW_OWNER.
    EXPECT_EQ(row.result, dlg->DoModal(L"dui_Loginerror", hwnd_, false, RECT{0, 0, 0, 0}));
    EXPECT_EQ(row.message, tips);
    EXPECT_EQ(row.expect_code, code);
    EXPECT_EQ(hwnd_, owner);
  }
}

// ---- the picture dialog ----------------------------------------------------------------

// The picture's bytes on pages of their own that are made read-only: the
// dialog may read them, and any attempt to free them (which writes the
// heap's bookkeeping) or change them faults.
class ReadOnlyBytes {
 public:
  explicit ReadOnlyBytes(const std::string& bytes) : size_(bytes.size()) {
    // The extra 4096 bytes keep the request above zero for empty input and leave zeroed memory
    // behind the picture. The system rounds up to whole pages: with 4096-byte pages, 5000 bytes
    // ask for 9096 and get three pages, 12288 bytes.
    mem_ = VirtualAlloc(nullptr, size_ + 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    // Has to come before the protection changes, since this write would fault afterwards.
    memcpy(mem_, bytes.data(), size_);
    DWORD old = 0;
    // Covers the same range as the allocation, so no page of it stays writable. The call fails if
    // it gets no place to store the old protection, hence the otherwise unused variable.
    VirtualProtect(mem_, size_ + 4096, PAGE_READONLY, &old);
  }
  // MEM_RELEASE takes the base address from VirtualAlloc and a size of 0, and gives back the whole
  // range whatever its protection.
  ~ReadOnlyBytes() { VirtualFree(mem_, 0, MEM_RELEASE); }
  const void* data() const { return mem_; }
  size_t size() const { return size_; }

 private:
  void* mem_ = nullptr;
  size_t size_ = 0;
};

std::string PackPng(const wchar_t* name) {
  return kvtest::ReadFileBytes(kvtest::BinDir() + L"KvRes\\themes\\default\\img\\" + name);
}

// Looks the skin up by name on each call, so it measures whatever picture is registered at that
// moment. Without such a skin it answers 0 x 0, which is why a width above 0 shows that SetPicture
// made one.
SIZE SkinSize() {
  SIZE size = {};
  DM::DMSmartPtrT<DM::IDMSkin> skin = g_pDMApp->GetSkin(CPicCodeVerifyDlg::kSkinName);
  if (skin) skin->GetStateSize(size, 0);
  return size;
}

TEST_F(LoginDlgsTest, PictureDialogReadsTheWorkersBytesTakesNewPicturesAndAcceptsACode) {
  ASSERT_NO_FATAL_FAILURE(StartOver(uitest::kUnusedLobby));
  const std::string first = PackPng(L"subtab_vip.png");
  const std::string second = PackPng(L"btn_close.png");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // The plain strings stay as the reference for the later comparisons. The read-only copies are
  // declared before the dialog, so they outlive it even when the test leaves early.
  ReadOnlyBytes first_bytes(first), second_bytes(second);

  std::unique_ptr<CPicCodeVerifyDlg> dlg(new CPicCodeVerifyDlg());
  dlg->SetLoginData(L"demo", L"0123456789abcdef0123456789abcdef01234567");
  // Given before the window exists; the skin is measured right after it, without a message loop
  // having run.
  dlg->SetPicture(L"pic-1", first_bytes.data(), first_bytes.size());
  const SIZE first_size = SkinSize();
  EXPECT_GT(first_size.cx, 0);
  EXPECT_EQ(0, memcmp(first_bytes.data(), first.data(), first.size()));

  // Counts driver ticks. Each case ends its tick before the next one looks at the result, which
  // gives the dialog's loop time to handle the event or click.
  int step = 0;
  bool stayed_on_empty = false;
  SIZE second_size = {};
  ModalDriver driver([&] {
    CPicCodeVerifyDlg* open = OnlyWindow<CPicCodeVerifyDlg>();
    if (!open) return false;
    DM::DUIWindow* edit = open->FindChildByName(L"picCodeEdit");
    if (!edit) {
      ADD_FAILURE() << "no code box";
      // Ends the dialog from outside; without this DoModal would not return and the failure above
      // would turn into a hang.
      open->PostMessageW(WM_KEYDOWN, VK_ESCAPE, 0);
      return true;
    }
    switch (step++) {
      case 0: {
        // A new picture as the login worker hands it out.
        Bundle result;
        result.putInt(L"success", 0);
        result.putStringW(L"verifystat", L"pic_verify");
        result.putStringW(L"picid", L"pic-2");
        result.putInt(L"picsize", static_cast<int>(second_bytes.size()));
        // The bundle carries only the address and the size, not the bytes, so the buffer has to
        // stay alive while the dialog may read it. The address goes in as a pointer-sized integer,
        // because an int would cut it on a 64-bit build.
        result.putIntPtr(L"picdata", reinterpret_cast<INT_PTR>(second_bytes.data()));
        EventGlobal::fireEvent("GSEVT_TZACCOUNT_LOGIN_RESULT", result);
        return false;
      }
      case 1:
        uitest::SaveScreenshot(*open, L"PicCodeVerifyDlg.png");
        second_size = SkinSize();
        EXPECT_TRUE(uitest::PostClick(open, L"OkBtn"));  // no code yet
        return false;
      case 2:
        // Read one tick after OK was pressed on an empty box and before a code is put in, so it
        // tells how the dialog answered the empty code.
        stayed_on_empty = (edit->DM_GetState() & 1) != 0 && open->IsWindow();
        edit->SetAttribute(L"text", L"AB12", false);
        EXPECT_TRUE(uitest::PostClick(open, L"OkBtn"));
        return true;
    }
    return true;
  });
  EXPECT_EQ(1, dlg->DoModal(L"dui_LoginPicCode", hwnd_, false, RECT{0, 0, 0, 0}));
  EXPECT_TRUE(stayed_on_empty);
  // The id from the event has replaced the "pic-1" given through SetPicture, so the code is
  // answered for the picture on show.
  EXPECT_EQ(L"pic-2", dlg->GetPicId());
  EXPECT_EQ(L"AB12", dlg->GetPicCode());
  // Tells the two pictures apart by width alone, so the two image files must not be equally wide.
  EXPECT_NE(first_size.cx, second_size.cx);
  // Destroyed here by hand instead of at the end of the scope, so that the comparisons below also
  // cover what the destructor does.
  dlg.reset();
  // Both buffers are still the giver's, untouched; the skin outlives the dialog.
  EXPECT_EQ(0, memcmp(first_bytes.data(), first.data(), first.size()));
  EXPECT_EQ(0, memcmp(second_bytes.data(), second.data(), second.size()));
  EXPECT_EQ(second_size.cx, SkinSize().cx);
}

// The other code is sent first and the closing one on a later tick. If code 1 closed the dialog
// too, the second tick would find no window and the flag would stay false.
TEST_F(LoginDlgsTest, PictureDialogClosesOnUpdateCodeTwoOnly) {
  ASSERT_NO_FATAL_FAILURE(StartOver(uitest::kUnusedLobby));
  EventLog hide("GSEVT_HIDE_LOGINWND");
  std::unique_ptr<CPicCodeVerifyDlg> dlg(new CPicCodeVerifyDlg());
  int step = 0;
  bool open_after_other_code = false;
  ModalDriver driver([&] {
    CPicCodeVerifyDlg* open = OnlyWindow<CPicCodeVerifyDlg>();
    if (!open) return false;
    Bundle update;
    if (step++ == 0) {
      update.putInt(L"UPDATAINFOID", 1);
      EventGlobal::fireEvent("GSEVT_UPDATE_INFO", update);
      return false;
    }
    // Being here already shows that the dialog is still open, since a null window left the
    // callback above; the empty log adds that no hide event was fired for code 1.
    open_after_other_code = hide.seen.empty();
    update.putInt(L"UPDATAINFOID", 2);
    EventGlobal::fireEvent("GSEVT_UPDATE_INFO", update);
    return true;
  });
  EXPECT_EQ(IDCANCEL, dlg->DoModal(L"dui_LoginPicCode", hwnd_, false, RECT{0, 0, 0, 0}));
  EXPECT_TRUE(open_after_other_code);
  EXPECT_EQ(1u, hide.seen.size());
}

// ---- the QQ page -----------------------------------------------------------------------

// True (after a failure and an Escape to the dialog) once a driver has
// waited 20 s since `since` without getting past `step`.
bool GaveUp(CQQLoginMainWnd* open, DWORD since, int step) {
  // The difference is unsigned, so it stays right when the tick counter wraps: from 0xFFFFFFF0 to
  // 0x10 is 32 ms. Since `since` is passed in, a caller can move it back to shorten the wait.
  if (GetTickCount() - since <= 20000) return false;
  ADD_FAILURE() << "stuck at step " << step;
  if (open) open->PostMessageW(WM_KEYDOWN, VK_ESCAPE, 0);
  return true;
}

DM::DUIIE* LoadedPage(CQQLoginMainWnd* wnd) {
  DM::DUIIE* page = wnd ? wnd->PageCtrl() : nullptr;
  // Tells only that some page is complete, not which one, so a test that navigates has to compare
  // the address as well. A null window simply gives null.
  return page && page->HasDocument() && !page->IsLoading() ? page : nullptr;
}

TEST_F(LoginDlgsTest, TheLobbysQQPageLogsInWithItsCookie) {
  kvtest::LobbyProcess lobby;
  ASSERT_TRUE(lobby.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log")));
  ASSERT_NO_FATAL_FAILURE(StartOver(lobby.Url()));
  EventLog results("GSEVT_QQACCOUNT_LOGIN_RESULT");
  std::unique_ptr<CQQLoginMainWnd> dlg(new CQQLoginMainWnd());
  DWORD started = GetTickCount();
  // Works only as a watchdog here. It presses nothing: the page itself has to finish the login and
  // so end the dialog with IDOK.
  ModalDriver driver([&] {
    if (GetTickCount() - started > 20000) {
      ADD_FAILURE() << "the QQ page never finished the login: " << lobby.Log();
      if (CQQLoginMainWnd* open = OnlyWindow<CQQLoginMainWnd>()) open->PostMessageW(WM_KEYDOWN, VK_ESCAPE, 0);
      return true;
    }
    return false;
  });
  EXPECT_EQ(IDOK, dlg->DoModal(L"dui_qqlogin", hwnd_, false, RECT{0, 0, 0, 0}));
  // Fatal, because the next lines read the first entry.
  ASSERT_EQ(1u, results.seen.size());
  Bundle& got = results.seen[0];
  EXPECT_EQ(1, got.getInt(L"success"));
  EXPECT_EQ(L"1001", got.getStringW(L"tzuid"));
  EXPECT_EQ(L"qq_demo", got.getStringW(L"passport"));
  // A position of 0 means the cookie begins with these fields; more may follow them.
  EXPECT_EQ(0u, got.getStringW(L"cookie").find(L"tzuid=1001;username=qq_demo;"));
}

// The framework's log lines while a test runs (from any thread).
struct LogLines {
  // The sink is a plain function without an object pointer, so the lock and the lines are static
  // and shared. Only one LogLines should therefore be alive at a time.
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<std::wstring>& Lines() {
    static std::vector<std::wstring> lines;
    return lines;
  }
  static void Sink(int, const std::wstring&, const std::wstring&, int, const std::wstring& text) {
    std::lock_guard<std::mutex> hold(Lock());
    Lines().push_back(text);
  }
  LogLines() { DM::DMLogDispatch::SetSinkForTesting(&Sink); }
  ~LogLines() {
    // The sink is taken off before the lines are cleared, so that later logging does not refill
    // the list that the next LogLines starts with.
    DM::DMLogDispatch::SetSinkForTesting(nullptr);
    Lines().clear();
  }
  size_t Count(const std::wstring& part) {
    std::lock_guard<std::mutex> hold(Lock());
    size_t n = 0;
    // Adds 1 for a line that holds the text at least once, so it counts lines and not occurrences.
    for (const std::wstring& line : Lines()) n += line.find(part) != std::wstring::npos;
    return n;
  }
};

// A lobby of the test's own on 127.0.0.1 whose QQ page waits; the same server
// reached as "localhost" is another origin.
class QQOriginTest : public LoginDlgsTest {
 protected:
  void SetUp() override {
    server_.server().Get("/passport/qqlogin.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><head><title>QQ</title></head><body>waiting</body></html>", "text/html");
    });
    // The block in this page makes one call of its own when the page loads. Together with the call
    // the test makes by hand, that gives the two refusals the log is checked for.
    server_.server().Get("/other.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(
          "<html><head><title>other</title></head><body>other\n"
          "<script type=\"text/x-dm-external\">\n"
          "  window.external.QQLoginFinish(\"x\", \"tzuid=66;username=other;\");\n"
          "</script></body></html>",
          "text/html");
    });
    ASSERT_TRUE(server_.Start());
    // Comes after the server's start because the address handed to the hall contains the port.
    ASSERT_NO_FATAL_FAILURE(StartOver(server_.UrlW("")));
  }
  std::wstring OwnPage() const { return server_.UrlW("/passport/qqlogin.html"); }
  std::wstring OtherHostPage() const {
    // Same server and same port as the own page; only the host name differs, so it is the host
    // that makes the call foreign.
    return L"http://localhost:" + std::to_wstring(server_.port()) + L"/other.html";
  }
  kvtest::LoopbackServer server_;
};

TEST_F(QQOriginTest, ACallFromAnotherHostIsAnsweredButFiresNothing) {
  EventLog results("GSEVT_QQACCOUNT_LOGIN_RESULT");
  LogLines log;
  std::unique_ptr<CQQLoginMainWnd> dlg(new CQQLoginMainWnd());
  int step = 0;
  DWORD since = GetTickCount();
  // These start with values no good run leaves behind, so a step that was not reached fails the
  // checks below instead of passing unnoticed.
  HRESULT other_hr = E_FAIL;
  std::wstring other_answer = L"(none)";
  size_t fired_from_other = 99;
  ModalDriver driver([&] {
    CQQLoginMainWnd* open = OnlyWindow<CQQLoginMainWnd>();
    DM::DUIIE* page = LoadedPage(open);
    // Asked before the page test, so that a page that never finishes loading still runs into the
    // time limit. The helper copes with a null window.
    if (GaveUp(open, since, step)) return true;
    if (!page) return false;
    switch (step) {
      case 0:
        // The page window adds a query of its own to the layout's address.
        EXPECT_EQ(0u, page->GetUrl().find(OwnPage())) << page->GetUrl();
        page->OpenUrl(OtherHostPage().c_str());
        ++step;
        return false;
      case 1:
        // A finished page may still be the earlier one just after OpenUrl, so the address decides.
        // It is compared whole here, while the own page is matched by its beginning because a
        // query may follow.
        if (page->GetUrl() != OtherHostPage()) return false;
        // The other page's own block has run; a second call by hand.
        other_hr = page->CallExternal(L"QQLoginFinish", {L"x", L"tzuid=67;username=other2;"}, &other_answer);
        // Counted before the own page is opened again, so the valid login further on cannot be
        // mixed up with a call from the other host.
        fired_from_other = results.seen.size();
        page->OpenUrl(OwnPage().c_str());
        ++step;
        return false;
      case 2:
        if (page->GetUrl().find(OwnPage()) != 0) return false;
        // The lower-case name shows that a page's call finds the method in any case. This call is
        // the one that ends the dialog with IDOK.
        page->CallExternal(L"qqloginfinish", {L"x", L"tzuid=5;username=own;"});
        return true;
    }
    return true;
  });
  EXPECT_EQ(IDOK, dlg->DoModal(L"dui_qqlogin", hwnd_, false, RECT{0, 0, 0, 0}));
  // To the calling page a refusal looks like a success with an empty answer; it can be told only
  // by the missing event and the log line.
  EXPECT_EQ(S_OK, other_hr);
  EXPECT_EQ(L"", other_answer);
  EXPECT_EQ(0u, fired_from_other);
  ASSERT_EQ(1u, results.seen.size());
  EXPECT_EQ(L"5", results.seen[0].getStringW(L"tzuid"));
  EXPECT_EQ(L"own", results.seen[0].getStringW(L"passport"));
  // Both refusals name the other host; no cookie text reaches the log.
  EXPECT_EQ(2u, log.Count(L"QQLoginFinish refused from a page on localhost:" + std::to_wstring(server_.port())));
  // Covers the refused cookies with 66 and 67 as well as the accepted one with 5.
  EXPECT_EQ(0u, log.Count(L"tzuid="));
  EXPECT_EQ(0u, log.Count(L"username="));
}

TEST_F(QQOriginTest, NamesAnyCaseOneArgumentFailsAndTheButtonsWork) {
  // The name lookup and the call table, straight on the sink.
  CQQLoginMainWnd sink;
  struct Row {
    const wchar_t* name;
    HRESULT hr;
    DISPID id;
  } rows[] = {
      {L"QQLoginFinish", S_OK, 1540}, {L"qqloginfinish", S_OK, 1540}, {L"QQLOGINFINISH", S_OK, 1540},
      {L"QQLoginFinis", E_INVALIDARG, -7}, {L"BindAccountCallback", E_INVALIDARG, -7},
  };
  for (const Row& row : rows) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(row.name)};
    // Set to a value that no row expects from a successful lookup, so the failing rows can show
    // that the output is left untouched.
    DISPID id = -7;
    EXPECT_EQ(row.hr, sink.GetIDsOfNames(0, IID_NULL, names, 1, 0, &id)) << row.name;
    EXPECT_EQ(row.id, id) << row.name;
  }
  DISPPARAMS none = {};
  VARIANT answer;
  VariantInit(&answer);
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, sink.Invoke(0, 768, IID_NULL, 0, DISPATCH_METHOD, &none, &answer, nullptr, nullptr));
  // Reading the known id as a property without arguments succeeds and gives a boolean; only its
  // type is checked, not its value.
  EXPECT_EQ(S_OK, sink.Invoke(0, 1540, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &answer, nullptr, nullptr));
  EXPECT_EQ(VT_BOOL, answer.vt);
  VariantClear(&answer);

  struct Flow {
    const wchar_t* press;  // a button, or null for a one-argument call
    INT_PTR result;
    size_t fired;
  } flows[] = {{L"RefreshBtn", IDCANCEL, 0}, {nullptr, IDCANCEL, 1}};
  for (const Flow& flow : flows) {
    EventLog results("GSEVT_QQACCOUNT_LOGIN_RESULT");
    std::unique_ptr<CQQLoginMainWnd> dlg(new CQQLoginMainWnd());
    int step = 0;
    bool open_after_refresh = false;
    DWORD since = GetTickCount();
    ModalDriver driver([&] {
      CQQLoginMainWnd* open = OnlyWindow<CQQLoginMainWnd>();
      DM::DUIIE* page = LoadedPage(open);
      if (GaveUp(open, since, step)) return true;
      if (!page) return false;
      if (!flow.press) {
        // One argument means there is no cookie, so the login is reported as failed and the dialog
        // ends with IDCANCEL, still with exactly one event.
        page->CallExternal(L"QQLoginFinish", {L"only one"});
        return true;
      }
      if (step == 0) {
        uitest::SaveScreenshot(*open, L"QQLoginMainWnd.png");
        EXPECT_TRUE(uitest::PostClick(open, flow.press));
        step = 1;
        // Sets the start 15 s back, which leaves about 5 of GaveUp's 20 s. A plain
        // `GetTickCount()` would allow the whole time again.
        since = GetTickCount() - 15000;  // a few seconds for the reload
        return false;
      }
      open_after_refresh = open->IsWindow() != FALSE;
      EXPECT_TRUE(uitest::PostClick(open, L"CloseBtn"));
      return true;
    });
    EXPECT_EQ(flow.result, dlg->DoModal(L"dui_qqlogin", hwnd_, false, RECT{0, 0, 0, 0}));
    ASSERT_EQ(flow.fired, results.seen.size());
    if (flow.fired) {
      // The default of -1 keeps a missing field apart from a real 0.
      EXPECT_EQ(0, results.seen[0].getInt(L"success", -1));
      EXPECT_EQ(L"", results.seen[0].getStringW(L"cookie"));
    } else {
      EXPECT_TRUE(open_after_refresh);
    }
  }
}

// ---- the forgotten-password page -------------------------------------------------------

TEST_F(LoginDlgsTest, ForgottenPasswordPageShowsTheLobbysStepsAndCloses) {
  kvtest::LobbyProcess lobby;
  ASSERT_TRUE(lobby.Start(KV_LOBBY_DATA_DIR, root_.Sub(L"lobby-port.txt"), root_.Sub(L"lobby.log")));
  ASSERT_NO_FATAL_FAILURE(StartOver(lobby.Url()));
  std::unique_ptr<ForgetPasswordWnd> dlg(new ForgetPasswordWnd());
  std::wstring title;
  DWORD since = GetTickCount();
  ModalDriver driver([&] {
    ForgetPasswordWnd* open = OnlyWindow<ForgetPasswordWnd>();
    if (!open) return false;
    auto* holder = open->FindChildByNameT<KvIERealWnd>(L"forgetieobj");
    DM::DUIIE* page = holder && holder->GetRealWnd() ? holder->GetRealWnd()->GetIE() : nullptr;
    // After 20 s it goes on even without a document, so the dialog still gets closed. The title
    // comparison after DoModal then fails instead of the test hanging.
    if ((!page || !page->HasDocument()) && GetTickCount() - since < 20000) return false;
    if (page) title = page->GetTitle();
    uitest::SaveScreenshot(*open, L"ForgetPasswordWnd.png");
    EXPECT_TRUE(uitest::PostClick(open, L"CloseBtn"));
    return true;
  });
  EXPECT_EQ(IDCANCEL, dlg->DoModal(L"dui_forgetpassword", hwnd_, false, RECT{0, 0, 0, 0}));
  EXPECT_EQ(L"找回密码", title) << lobby.Log();
}

}  // namespace
