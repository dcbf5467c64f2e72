/*
 * An input box that records a key combination as the user presses it and shows it as text. Key
 * messages go to OnKeyDown and OnKeyUp, which keep the stored combination (m_wVKey, m_wModifiers)
 * apart from the modifiers held right now (m_wHeldModifiers). GetHotKeyText chooses between the
 * two for painting, depending on m_bInEntry. The combination can also be set through SetHotKey or
 * the "hotkey" attribute.
 */
#include "DUIHotKeyCtrl.h"

#include "DMBuiltinReg.h"
#include "DMCtrlUtil.h"
#include "DUIAccel.h"

namespace DM {
namespace {

// These bits match the HOTKEYF_ values of Windows, not the MOD_ values of RegisterHotKey, where
// Alt is 1 and Shift is 4. Convert before passing them there.
constexpr WORD kShift = 0x01;
constexpr WORD kControl = 0x02;
constexpr WORD kAlt = 0x04;

// The Windows keys are listed so that they are not recorded as the key itself, although
// ModifiersHeld has no bit for them.
bool IsModifierKey(UINT vk) {
  return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_LSHIFT ||
         vk == VK_RSHIFT || vk == VK_LCONTROL || vk == VK_RCONTROL || vk == VK_LMENU ||
         vk == VK_RMENU || vk == VK_LWIN || vk == VK_RWIN;
}

WORD ModifiersHeld() {
  WORD m = 0;
  // The high bit means down. GetKeyState follows the messages taken from the queue, so it fits the
  // key message being handled.
  if (GetKeyState(VK_SHIFT) & 0x8000) m |= kShift;
  if (GetKeyState(VK_CONTROL) & 0x8000) m |= kControl;
  if (GetKeyState(VK_MENU) & 0x8000) m |= kAlt;
  return m;
}

std::wstring ModifierText(WORD m) {
  std::wstring out;
  if (m & kControl) out += L"Ctrl + ";
  if (m & kShift) out += L"Shift + ";
  if (m & kAlt) out += L"Alt + ";
  return out;
}

}  // namespace

DUIHotKeyCtrl::DUIHotKeyCtrl()
    : m_wVKey(0), m_wModifiers(0), m_wHeldModifiers(0), m_bInEntry(false), m_strEmpty(L"无") {
  m_bTabStop = true;
  m_Style.rcTextMargin = CRect(4, 0, 4, 0);
  m_Style.uTextFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
}

DUIHotKeyCtrl::~DUIHotKeyCtrl() = default;

DMCode DUIHotKeyCtrl::SetAttribute(LPCWSTR name, LPCWSTR value, bool bLoadXml) {
  if (!ctl::IsOneOf(name, {L"emptytext", L"hotkey"}))
    return DUIWindow::SetAttribute(name, value, bLoadXml);
  OnAttributeStart(name, value, bLoadXml);
  DMCode code = DM_ECODE_OK;
  if (ctl::Is(name, L"emptytext")) {
    m_strEmpty = ctl::Safe(value);
  } else {
    // "hotkey": an accelerator text such as "Ctrl+Alt+X" ("" clears it).
    DWORD accel = str::IsEmpty(value) ? 0 : DUIAccel::TranslateAccelKey(value);
    // A result of 0 for a text that is not empty means it was not understood; the stored
    // combination then stays.
    if (!str::IsEmpty(value) && accel == 0)
      code = ctl::Bad(this, name, value);
    else
      SetHotKey(LOWORD(accel), HIWORD(accel));
  }
  if (code == DM_ECODE_OK && !bLoadXml) DM_Invalidate();
  return OnAttributeFinished(name, value, bLoadXml, code);
}

void DUIHotKeyCtrl::SetHotKey(WORD wVKey, WORD wModifiers) {
  m_wVKey = wVKey;
  // Without a key there are no modifiers either, and unknown bits are dropped: 0x0A is stored as
  // 0x02.
  m_wModifiers = wVKey ? static_cast<WORD>(wModifiers & (kShift | kControl | kAlt)) : 0;
  DM_Invalidate();
}

void DUIHotKeyCtrl::GetHotKey(WORD& wVKey, WORD& wModifiers) const {
  wVKey = m_wVKey;
  wModifiers = m_wModifiers;
}

std::wstring DUIHotKeyCtrl::GetHotKeyText() const {
  if (m_bInEntry && m_wVKey == 0) {
    // Modifiers held, no key yet.
    std::wstring t = ModifierText(m_wHeldModifiers);
    return t.empty() ? m_strEmpty : t;
  }
  if (m_wVKey == 0) return m_strEmpty;
  std::wstring key = DUIAccel::GetKeyName(m_wVKey);
  // A key without a name is shown by its code, for example 0xE8.
  if (key.empty()) {
    wchar_t buf[16];
    swprintf(buf, 16, L"0x%02X", m_wVKey);
    key = buf;
  }
  return ModifierText(m_wModifiers) + key;
}

UINT DUIHotKeyCtrl::DV_OnGetDlgCode() {
  // Asks for arrows, characters and Enter, so that they can be recorded instead of steering the
  // dialog.
  return DMDLGC_WANTARROWS | DMDLGC_WANTCHARS | DMDLGC_WANTRETURN;
}

bool DUIHotKeyCtrl::DV_IsFocusable() { return m_bTabStopSet ? m_bTabStop : true; }

// Pressing Ctrl and then X first sets m_wHeldModifiers to 2 and shows "Ctrl + "; X then stores its
// key code with modifiers 2.
void DUIHotKeyCtrl::OnKeyDown(UINT vk, bool bSys) {
  (void)bSys;
  WORD mods = ModifiersHeld();
  if (!m_bInEntry) {
    m_bInEntry = true;
    // A new entry replaces what was there once it completes.
    m_wHeldModifiers = 0;
  }
  if (IsModifierKey(vk)) {
    m_wHeldModifiers = mods;
    if (m_wVKey != 0 && mods != 0) {
      // Starting over: the old combination goes while modifiers are held.
      m_wVKey = 0;
      m_wModifiers = 0;
    }
  } else if ((vk == VK_BACK || vk == VK_DELETE) && mods == 0) {
    m_wVKey = 0;
    m_wModifiers = 0;
    m_wHeldModifiers = 0;
  } else {
    m_wVKey = static_cast<WORD>(vk);
    m_wModifiers = mods;
    m_wHeldModifiers = mods;
  }
  DM_Invalidate();
}

void DUIHotKeyCtrl::OnKeyUp(UINT vk) {
  (void)vk;
  WORD mods = ModifiersHeld();
  m_wHeldModifiers = mods;
  // The entry is over once nothing is held any more.
  bool anyHeld = mods != 0 || (m_wVKey != 0 && (GetKeyState(m_wVKey) & 0x8000));
  // Letting go of Ctrl while X is still down keeps the entry open. The stored combination is not
  // touched here, so it survives the release.
  if (!anyHeld) m_bInEntry = false;
  DM_Invalidate();
}

void DUIHotKeyCtrl::DM_OnPaint(IDMCanvas* pCanvas) {
  std::wstring text = GetHotKeyText();
  CRect rc = GetTextRect();
  DV_DrawText(pCanvas, text.c_str(), static_cast<int>(text.size()), &rc,
              m_Style.uTextFormat | DT_SINGLELINE);
  if (DM_IsFocusWnd()) {
    // A caret after the text tells that the box takes keys.
    SIZE sz = {0, 0};
    // The font has to be selected before measuring, or the caret would not line up with the text.
    pCanvas->SelectFont(m_Style.hFont ? m_Style.hFont : DMRender::GetFont(nullptr));
    pCanvas->MeasureText(text.c_str(), static_cast<int>(text.size()), &sz);
    int x = rc.left + sz.cx + 1;
    if (x < rc.right) {
      CRect caret(x, rc.top + (rc.Height() - sz.cy) / 2, x + 1, rc.top + (rc.Height() + sz.cy) / 2);
      pCanvas->FillSolidRect(caret, GetTextColor());
    }
  }
}

BOOL DUIHotKeyCtrl::ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  lResult = 0;
  switch (uMsg) {
    case WM_PAINT:
      DM_SendMessage(WM_ERASEBKGND, wParam);  // the background first, as the base does
      DM_OnPaint(reinterpret_cast<IDMCanvas*>(wParam));
      return TRUE;
    case WM_KEYDOWN:
    // Combinations with Alt arrive as system key messages, so both kinds must be handled.
    case WM_SYSKEYDOWN:
      OnKeyDown(static_cast<UINT>(wParam), uMsg == WM_SYSKEYDOWN);
      return TRUE;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      OnKeyUp(static_cast<UINT>(wParam));
      return TRUE;
    case WM_CHAR:
    case WM_SYSCHAR:
      return TRUE;  // the key itself was taken
    case WM_LBUTTONDOWN:
      DV_SetFocusWnd();
      return TRUE;
    case WM_KILLFOCUS:
      // Once the focus is gone, the key releases go elsewhere and could not end the entry.
      m_bInEntry = false;
      m_wHeldModifiers = 0;
      break;
    default:
      break;
  }
  return DUIWindow::ProcessDuiMessage(uMsg, wParam, lParam, lResult);
}

DM_BUILTIN_REG(DUIHotKeyCtrl)

}  // namespace DM
