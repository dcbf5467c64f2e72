#pragma once
// Helpers of the password box and picture combo tests: the item-list
// fixture's host window with the two controls' classes registered too,
// real keys and clicks through SendInput, and the build's screenshots
// folder.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "DUIComboBoxEx.h"
#include "DUIPicListBox.h"
#include "DUISafeRichEdit.h"
#include "FoldToolBarTestUtil.h"
#include "FrontWindow.h"
#include "ItemListTestUtil.h"

namespace pwdboxtest {

class PwdBoxTest : public itemlisttest::ItemListTest {
 protected:
  void SetUp() override {
    ItemListTest::SetUp();
    g_pDMApp->Register(box_reg_, true);
    g_pDMApp->Register(pic_reg_, true);
    g_pDMApp->Register(combo_ex_reg_, true);
  }
  void TearDown() override {
    SetCursorPos(1279, 1023);
    ItemListTest::TearDown();
    g_pDMApp->UnRegister(DUIComboBoxEx::GetClassName(), DM::DMREG_Window);
    g_pDMApp->UnRegister(DUIPicListBox::GetClassName(), DM::DMREG_Window);
    g_pDMApp->UnRegister(DUISafeRichEdit::GetClassName(), DM::DMREG_Window);
  }

  // Brings the host window to the front (real keys go to it).
  void Front() { ASSERT_TRUE(kvtest::BringToFront(Hwnd())); }

  static void AddKey(std::vector<INPUT>& in, WORD vk, bool up) {
    INPUT k = {};
    k.type = INPUT_KEYBOARD;
    k.ki.wVk = vk;
    k.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    in.push_back(k);
  }
  // Presses and releases each key; a modifier, when given, is held around
  // every key.
  static void Keys(const std::vector<WORD>& keys, WORD modifier = 0) {
    std::vector<INPUT> in;
    for (WORD vk : keys) {
      if (modifier) AddKey(in, modifier, false);
      AddKey(in, vk, false);
      AddKey(in, vk, true);
      if (modifier) AddKey(in, modifier, true);
    }
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
  }
  // Keys for the letters and digits of text (upper case with Shift held).
  static void TypeText(const std::string& text) {
    std::vector<INPUT> in;
    for (char c : text) {
      const bool upper = c >= 'A' && c <= 'Z';
      const WORD vk = static_cast<WORD>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      if (upper) AddKey(in, VK_SHIFT, false);
      AddKey(in, vk, false);
      AddKey(in, vk, true);
      if (upper) AddKey(in, VK_SHIFT, true);
    }
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
  }
  // A real left click at a point of a window's client area, sent again
  // while a busy display loses it, until done() shows its effect.
  static bool RealClick(HWND hwnd, CPoint pt, const std::function<bool()>& done) {
    POINT p = {pt.x, pt.y};
    ClientToScreen(hwnd, &p);
    return kvtest::ClickUntil(p, done);
  }
  static void Idle(DWORD ms) { kvtest::PumpUntil([] { return false; }, ms); }

  // The screen's pixels of a rectangle (screen coordinates) into a PNG of
  // the build's screenshots: what shows there, pop-ups included.
  static void SaveScreen(const CRect& rc, const wchar_t* file) {
    DM::DMSmartPtrT<DM::IDMCanvas> shot = DM::DMRender::CreateCanvas(rc.Width(), rc.Height());
    ASSERT_TRUE(shot.isValid());
    HDC screen = GetDC(nullptr);
    BitBlt(shot->GetDC(), 0, 0, rc.Width(), rc.Height(), screen, rc.left, rc.top, SRCCOPY);
    ReleaseDC(nullptr, screen);
    foldbartest::MakeOpaque(shot);
    EXPECT_EQ(DM::DM_ECODE_OK, shot->SaveToPng(foldbartest::ScreenshotPath(file).c_str()));
  }

  DM::DMRegHelperT<DUISafeRichEdit> box_reg_;
  DM::DMRegHelperT<DUIPicListBox> pic_reg_;
  DM::DMRegHelperT<DUIComboBoxEx> combo_ex_reg_;
};

}  // namespace pwdboxtest
