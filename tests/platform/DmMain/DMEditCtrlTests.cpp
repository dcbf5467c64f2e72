// Text input: typing, the caret and the selection, the clipboard, the
// input rules and the change and focus events.
#include <windows.h>
#include <richedit.h>

#include <string>

#include "DUIEdit.h"
#include "DmCtlTestUtil.h"
#include "TestText.h"
#include "UiPump.h"
#include "gmock/gmock.h"

namespace {

using dmtest::Center;
using dmtest::Click;
using dmtest::CtlPackTest;
using dmtest::Key;
using dmtest::OpenWnd;
using dmtest::Type;

class DMEditCtrlTest : public CtlPackTest {
 protected:
  static std::wstring ClipboardText(HWND owner) {
    std::wstring out;
    if (!OpenClipboard(owner)) return out;
    HANDLE h = GetClipboardData(CF_UNICODETEXT);
    if (h) {
      const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(h));
      if (p) out = p;
      GlobalUnlock(h);
    }
    CloseClipboard();
    return out;
  }
  static void SetClipboardText(HWND owner, const std::wstring& text) {
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    memcpy(GlobalLock(mem), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(mem);
    SetClipboardData(CF_UNICODETEXT, mem);
    CloseClipboard();
  }
};

TEST_F(DMEditCtrlTest, TypingFiresTheChangeEventOnlyWhenTheMaskAsksForIt) {
  OpenWnd wnd(L"editwnd");
  auto* e1 = wnd.Find<DM::DUIEdit>(L"e1");
  ASSERT_NE(e1, nullptr);
  Click(wnd.hwnd(), Center(e1));
  ASSERT_TRUE(e1->DM_IsFocusWnd());
  // The focus arrived: 15000 from the edit itself (not the mouse's).
  bool focusEvent = false;
  for (const auto& e : wnd->Of(DM::DMEVT_SETFOCUS)) focusEvent |= e.name == L"e1" && !e.mouse;
  EXPECT_TRUE(focusEvent);

  Type(wnd.hwnd(), L"ab");
  EXPECT_EQ(e1->GetWindowText(), L"ab");
  EXPECT_TRUE(wnd->Of(DM::DMEVT_RENOTIFY).empty());  // no mask yet

  EXPECT_EQ(e1->DM_SendMessage(EM_SETEVENTMASK, 0, ENM_CHANGE), 0);
  EXPECT_EQ(e1->DM_SendMessage(EM_GETEVENTMASK), static_cast<LRESULT>(ENM_CHANGE));
  Type(wnd.hwnd(), L"游戏");
  EXPECT_EQ(e1->GetWindowText(), L"ab游戏");
  auto notes = wnd->Of(DM::DMEVT_RENOTIFY);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].a, EN_CHANGE);
  EXPECT_EQ(notes[0].name, L"e1");

  Key(wnd.hwnd(), VK_BACK);
  EXPECT_EQ(e1->GetWindowText(), L"ab游");
  Key(wnd.hwnd(), VK_HOME);
  Key(wnd.hwnd(), VK_DELETE);
  EXPECT_EQ(e1->GetWindowText(), L"b游");
  EXPECT_EQ(wnd->Of(DM::DMEVT_RENOTIFY).size(), 4u);
  // A text set by code fires it too, unless the edit's events are muted.
  e1->SetWindowText(L"xyz");
  EXPECT_EQ(wnd->Of(DM::DMEVT_RENOTIFY).size(), 5u);
  e1->GetEventMgrPtr()->SetMuted(true);
  e1->SetWindowText(L"quiet");
  e1->GetEventMgrPtr()->SetMuted(false);
  EXPECT_EQ(wnd->Of(DM::DMEVT_RENOTIFY).size(), 5u);

  // Leaving fires 15001.
  Key(wnd.hwnd(), VK_TAB);
  EXPECT_FALSE(e1->DM_IsFocusWnd());
  bool killEvent = false;
  for (const auto& e : wnd->Of(DM::DMEVT_KILLFOCUS)) killEvent |= e.name == L"e1" && !e.mouse;
  EXPECT_TRUE(killEvent);
}

TEST_F(DMEditCtrlTest, CaretAndSelectionFollowKeysAndMouse) {
  OpenWnd wnd(L"editwnd");
  auto* e1 = wnd.Find<DM::DUIEdit>(L"e1");
  ASSERT_NE(e1, nullptr);
  e1->DV_SetFocusWnd();
  Type(wnd.hwnd(), L"hello you");
  long s = -1;
  long e = -1;
  e1->GetSel(s, e);
  EXPECT_EQ(s, 9);
  EXPECT_EQ(e, 9);
  // Ctrl+Left jumps a word; Shift+End selects to the end.
  Hold(VK_CONTROL, true);
  Key(wnd.hwnd(), VK_LEFT);
  Hold(VK_CONTROL, false);
  e1->GetSel(s, e);
  EXPECT_EQ(s, 6);
  Hold(VK_SHIFT, true);
  Key(wnd.hwnd(), VK_END);
  Hold(VK_SHIFT, false);
  EXPECT_EQ(e1->GetSelText(), L"you");
  Type(wnd.hwnd(), L"me");
  EXPECT_EQ(e1->GetWindowText(), L"hello me");
  // Ctrl+Z undoes the last change.
  Hold(VK_CONTROL, true);
  Key(wnd.hwnd(), 'Z');
  Hold(VK_CONTROL, false);
  EXPECT_EQ(e1->GetWindowText(), L"hello m");

  // SetSel forms: select all, and the packed form that puts the caret at the end.
  e1->SetSel(0, -1);
  EXPECT_EQ(e1->GetSelText(), L"hello m");
  e1->SetSel(static_cast<long>(0xFFFFFFFE), 0);
  e1->GetSel(s, e);
  EXPECT_EQ(s, 7);
  EXPECT_EQ(e, 7);

  // A press places the caret near the point; a double click takes a word.
  CRect tr;
  e1->DV_GetWindowRect(&tr);
  Click(wnd.hwnd(), CPoint(tr.left + 3, tr.CenterPoint().y));
  e1->GetSel(s, e);
  EXPECT_EQ(s, 0);
  CRect caret = e1->GetCaretRect();
  EXPECT_GE(caret.left, tr.left);
  EXPECT_LE(caret.left, tr.left + 6);
  CPoint inWord(caret.left + 8, tr.CenterPoint().y);
  PostMessageW(wnd.hwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(inWord.x, inWord.y));
  PostMessageW(wnd.hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(inWord.x, inWord.y));
  kvtest::PumpPending();
  EXPECT_EQ(e1->GetSelText(), L"hello");
  EXPECT_EQ(e1->CharFromPos(CPoint(tr.right - 2, tr.CenterPoint().y)), 7);
}

// Where a multi-line edit ends its first line, for Latin and CJK text: a
// Latin line ends after a space, never in a word; CJK text, which has no
// spaces, fills the line (an indent of spaces is no place to break).
TEST_F(DMEditCtrlTest, MultiLineTextWrapsLatinAtSpacesAndCjkBetweenCharacters) {
  OpenWnd wnd(L"editwnd");
  auto* multi = wnd.Find<DM::DUIRichEdit>(L"multi");
  ASSERT_NE(multi, nullptr);
  struct Case {
    const wchar_t* text;
    bool cjk;
  };
  const Case cases[] = {
      {L"alpha beta gamma delta epsilon zeta eta theta iota kappa", false},
      {L"    主人，您定的开服时间到了，天龙八部【双线一区】正在开启！", true},
  };
  for (const Case& c : cases) {
    const std::wstring text = c.text;
    multi->SetWindowText(c.text);
    multi->DV_SetFocusWnd();
    multi->SetSel(0, 0);
    Key(wnd.hwnd(), VK_END);
    long s = -1;
    long e = -1;
    multi->GetSel(s, e);
    ASSERT_GT(e, 0) << kvtest::Utf8(text);
    ASSERT_LT(static_cast<size_t>(e), text.size()) << "the text wraps";
    if (c.cjk) {
      EXPECT_GT(e, 10) << "the first line holds text, not only the indent";
    } else {
      const bool at_space = text[static_cast<size_t>(e) - 1] == L' ' || text[static_cast<size_t>(e)] == L' ';
      EXPECT_TRUE(at_space) << "a word is cut at " << e;
    }
  }
}

TEST_F(DMEditCtrlTest, ClipboardCopiesCutsAndPastesButNeverAPassword) {
  OpenWnd wnd(L"editwnd");
  auto* e1 = wnd.Find<DM::DUIEdit>(L"e1");
  auto* pwd = wnd.Find<DM::DUIEdit>(L"pwd");
  ASSERT_NE(e1, nullptr);
  ASSERT_NE(pwd, nullptr);
  e1->DV_SetFocusWnd();
  Type(wnd.hwnd(), L"大厅abc");
  e1->SetSel(0, 2);
  Hold(VK_CONTROL, true);
  Key(wnd.hwnd(), 'C');
  Hold(VK_CONTROL, false);
  EXPECT_EQ(ClipboardText(wnd.hwnd()), L"大厅");
  Hold(VK_CONTROL, true);
  Key(wnd.hwnd(), 'X');
  Hold(VK_CONTROL, false);
  EXPECT_EQ(e1->GetWindowText(), L"abc");
  e1->SetSel(-1, -1);
  Hold(VK_CONTROL, true);
  Key(wnd.hwnd(), 'V');
  Hold(VK_CONTROL, false);
  EXPECT_EQ(e1->GetWindowText(), L"abc大厅");

  // A single-line edit takes the first line of a pasted text.
  SetClipboardText(wnd.hwnd(), L"一\r\n二");
  e1->SetSel(0, -1);
  e1->Paste();
  EXPECT_EQ(e1->GetWindowText(), L"一");

  pwd->DV_SetFocusWnd();
  Type(wnd.hwnd(), L"secret");
  EXPECT_EQ(pwd->GetWindowText(), L"secret");
  SetClipboardText(wnd.hwnd(), L"before");
  pwd->SetSel(0, -1);
  pwd->Copy();
  pwd->Cut();
  EXPECT_EQ(ClipboardText(wnd.hwnd()), L"before");
  EXPECT_EQ(pwd->GetWindowText(), L"secret");
}

TEST_F(DMEditCtrlTest, InputRulesLimitDigitsReadOnlyAndEnter) {
  OpenWnd wnd(L"editwnd");
  auto* e1 = wnd.Find<DM::DUIEdit>(L"e1");
  auto* num = wnd.Find<DM::DUIEdit>(L"num");
  auto* ret = wnd.Find<DM::DUIEdit>(L"ret");
  auto* multi = wnd.Find<DM::DUIRichEdit>(L"multi");
  ASSERT_TRUE(e1 && num && ret && multi);

  // "maxbuf" 10: the eleventh character is refused with EN_MAXTEXT.
  e1->SetEventMask(ENM_CHANGE);
  e1->DV_SetFocusWnd();
  Type(wnd.hwnd(), L"0123456789X");
  EXPECT_EQ(e1->GetWindowText(), L"0123456789");
  bool maxText = false;
  for (const auto& n : wnd->Of(DM::DMEVT_RENOTIFY)) maxText |= n.a == EN_MAXTEXT;
  EXPECT_TRUE(maxText);
  e1->DM_SendMessage(EM_LIMITTEXT, 3);
  EXPECT_EQ(e1->GetLimitText(), 3);

  num->DV_SetFocusWnd();
  Type(wnd.hwnd(), L"1a2-3");
  EXPECT_EQ(num->GetWindowText(), L"123");
  num->SetReadOnly(true);
  Type(wnd.hwnd(), L"4");
  Key(wnd.hwnd(), VK_BACK);
  EXPECT_EQ(num->GetWindowText(), L"123");

  // "bwantreturn": Enter fires 14001 and the focus stays.
  ret->DV_SetFocusWnd();
  Type(wnd.hwnd(), L"nick");
  Key(wnd.hwnd(), VK_RETURN);
  auto rets = wnd->Of(DM::DMEVT_RE_WANTRETURN);
  ASSERT_EQ(rets.size(), 1u);
  EXPECT_EQ(rets[0].name, L"ret");
  EXPECT_EQ(ret->GetWindowText(), L"nick");

  // A multi-line edit starts new lines and moves between them.
  multi->DV_SetFocusWnd();
  Type(wnd.hwnd(), L"第一行");
  Key(wnd.hwnd(), VK_RETURN);
  Type(wnd.hwnd(), L"two");
  EXPECT_EQ(multi->GetWindowText(), L"第一行\ntwo");
  Key(wnd.hwnd(), VK_UP);
  long s = 0;
  long e = 0;
  multi->GetSel(s, e);
  EXPECT_LE(s, 3);
  CRect first = multi->GetCaretRect();
  Key(wnd.hwnd(), VK_DOWN);
  CRect second = multi->GetCaretRect();
  EXPECT_GT(second.top, first.top);
  EXPECT_FALSE(wnd->Of(DM::DMEVT_RE_WANTRETURN).size() > 1);

  // A character outside the basic plane is one character for the caret
  // and for Backspace.
  multi->SetWindowText(L"a\U0001F600b");
  Key(wnd.hwnd(), VK_LEFT);
  Key(wnd.hwnd(), VK_BACK);
  EXPECT_EQ(multi->GetWindowText(), L"ab");
  multi->SetWindowText(L"第一行\ntwo");

  // WM_GETTEXT never writes past the buffer.
  wchar_t buf[4] = {L'x', L'x', L'x', L'x'};
  EXPECT_EQ(multi->DM_SendMessage(WM_GETTEXT, 4, reinterpret_cast<LPARAM>(buf)), 3);
  EXPECT_EQ(std::wstring(buf), L"第一行");
}

TEST_F(DMEditCtrlTest, AnEditPaintsItsTextAndCueInTheWindow) {
  OpenWnd wnd(L"editwnd");
  auto* e1 = wnd.Find<DM::DUIEdit>(L"e1");
  ASSERT_NE(e1, nullptr);
  EXPECT_STREQ(e1->GetCueText(), L"请输入");
  CRect rc;
  e1->DV_GetWindowRect(&rc);
  auto dark = [&](DM::IDMCanvas* canvas) {
    int n = 0;
    DWORD* px = canvas->GetPixelBits();
    CSize size = canvas->GetSize();
    for (int y = rc.top; y < rc.bottom; ++y) {
      for (int x = rc.left; x < rc.right; ++x) {
        DWORD p = px[y * size.cx + x];
        if ((p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60) ++n;
      }
    }
    return n;
  };
  DM::DMSmartPtrT<DM::IDMCanvas> before = wnd->RenderToCanvas();
  EXPECT_EQ(dark(before), 0);  // only the light cue text
  e1->SetWindowText(L"游戏大厅");
  DM::DMSmartPtrT<DM::IDMCanvas> after = wnd->RenderToCanvas();
  EXPECT_GT(dark(after), 10);
}

}  // namespace
