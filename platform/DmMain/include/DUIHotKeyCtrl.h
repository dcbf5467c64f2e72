#pragma once
#include <windows.h>

#include <string>

#include "DUIWindow.h"
#include "DmMainDef.h"

namespace DM {

// A box that takes a key combination ("hotkey"): pressing modifiers and a
// key while it has the focus makes them its hot key, shown as
// "Ctrl + Shift + A"; Backspace or Delete without modifiers clears it
// ("emptytext" is shown then, default "无"). Modifiers use the hot-key
// control bits (HOTKEYF_SHIFT 1, HOTKEYF_CONTROL 2, HOTKEYF_ALT 4).
//
// An entry starts with the first key pressed and is over when every key
// has been released again (IsInEntry): KvHotKeyCtrl-like derived boxes
// report a finished entry on the key release that ends it. Keys are taken
// with WM_KEYDOWN and WM_SYSKEYDOWN (so Alt combinations reach it); Tab
// still moves the focus.
class DM_EXPORT DUIHotKeyCtrl : public DUIWindow {
  DMDECLARE_CLASS_NAME(DUIWindow, L"hotkey", DMREG_Window)
 public:
  DUIHotKeyCtrl();
  ~DUIHotKeyCtrl() override;

  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  UINT DV_OnGetDlgCode() override;
  bool DV_IsFocusable() override;

  void SetHotKey(WORD wVKey, WORD wModifiers);
  void GetHotKey(WORD& wVKey, WORD& wModifiers) const;
  // MAKELONG(virtual key, modifiers), as DUIAccel packs it.
  DWORD GetHotKey() const { return MAKELONG(m_wVKey, m_wModifiers); }
  bool IsInEntry() const { return m_bInEntry; }
  // What the box shows now.
  std::wstring GetHotKeyText() const;

 protected:
  void DM_OnPaint(IDMCanvas* pCanvas);
  void OnKeyDown(UINT vk, bool bSys);
  void OnKeyUp(UINT vk);

  WORD m_wVKey;
  WORD m_wModifiers;
  WORD m_wHeldModifiers;  // during an entry, before a key completes it
  bool m_bInEntry;
  std::wstring m_strEmpty;
};

}  // namespace DM
