#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "DUIScrollBase.h"
#include "DmMainDef.h"

namespace DM {

class DMEditModel;

// The framework's text input ("richedit"; "edit" is the same with
// single-line defaults). It keeps its own text, caret and selection and
// draws them itself (no system edit window), so it works the same in
// layered and ordinary host windows.
//
// Keyboard: characters insert at the caret (replacing the selection);
// Left/Right (by word with Ctrl), Home/End (Ctrl: the whole text), Up/Down
// and PgUp/PgDn (multi-line), Shift extends the selection; Backspace and
// Delete (by word with Ctrl); Ctrl+A selects all, Ctrl+C / Ctrl+X /
// Ctrl+V and Shift+Del / Ctrl+Ins / Shift+Ins use the clipboard
// (CF_UNICODETEXT), Ctrl+Z undoes the last change (one level). Enter fires
// 14001 when "bwantreturn" is set and starts a new line in a multi-line
// edit; Tab inserts a tab only with "bwanttab". Mouse: a press places the
// caret (Shift extends), dragging selects, a double click selects a word.
// The input method's result arrives as characters; its composition window
// is put at the caret.
//
// Events: 14000 (DMEventRENotifyArgs) with EN_CHANGE after every change
// of the text (typed or set) while the event mask (EM_SETEVENTMASK) holds
// ENM_CHANGE, and with EN_MAXTEXT when input was cut at the limit; 14001
// (DMEventREWantReturnArgs) as above; 15000 / 15001 (m_bMouse false) when
// the edit gains and loses the keyboard focus, besides the mouse's.
//
// Layout attributes: "text", "bmultilines", "bpassword", "passwordchar"
// (one character, default "●"), "bnumber" (digits only), "breadonly",
// "maxbuf" (also "limittext": most characters, default no limit),
// "bwantreturn", "bwanttab", "bautosel" (select everything when the focus
// arrives by Tab or by code), "cuetext" (a grey hint shown while the edit
// is empty and has no focus) and "clrcue", "clrcaret", "caretwidth"
// (default 1), "clrsel", "clrseltext", "lineinter" (extra pixels between
// lines), and the window's style attributes ("font", "clrtext",
// "textmargin", "textalign" for a single line, ...).
//
// Edit messages it answers: EM_SETEVENTMASK / EM_GETEVENTMASK,
// EM_SETSEL / EM_GETSEL / EM_EXSETSEL / EM_EXGETSEL, EM_REPLACESEL,
// EM_LIMITTEXT / EM_EXLIMITTEXT / EM_GETLIMITTEXT, EM_SETREADONLY,
// EM_SETPASSWORDCHAR, EM_CANUNDO / EM_UNDO, WM_GETTEXT / WM_SETTEXT /
// WM_GETTEXTLENGTH, WM_COPY / WM_CUT / WM_PASTE / WM_CLEAR.
//
// UI thread only.
class DM_EXPORT DUIRichEdit : public DUIScrollBase {
  DMDECLARE_CLASS_NAME(DUIScrollBase, L"richedit", DMREG_Window)
 public:
  DUIRichEdit();
  ~DUIRichEdit() override;

  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  DMCode DV_SetWindowText(LPCWSTR lpszText) override;
  std::wstring DV_GetWindowText() override;
  UINT DV_OnGetDlgCode() override;
  bool DV_IsFocusable() override;
  DMCode DV_OnSetCursor(const CPoint& pt) override;
  CSize DV_GetDesiredSize(LPRECT pRcContainer) override;
  DMCode DV_UpdateChildLayout() override;

  // Handles a message with the edit itself, skipping a derived class's
  // message map (what a derived control uses to "let the edit do it").
  LRESULT TxSendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL* pbHandled = nullptr);

  // Text.
  std::wstring GetWindowText() { return DV_GetWindowText(); }
  int GetWindowTextLength();
  void SetWindowText(LPCWSTR lpszText) { DV_SetWindowText(lpszText); }
  // Replaces the selection as typing would (read-only, number and limit
  // rules apply); bCanUndo keeps the undo step.
  void ReplaceSel(LPCWSTR lpszText, bool bCanUndo = true);
  void Clear() { DV_SetWindowText(L""); }

  // Selection, in characters. SetSel(0, -1) selects everything; a
  // negative start removes the selection and puts the caret at the end
  // (so SetSel(0xFFFFFFFE, ...) does that too).
  void SetSel(long nStart, long nEnd, bool bNoScroll = false);
  void GetSel(long& nStart, long& nEnd);
  DWORD GetSel();
  std::wstring GetSelText();

  // Settings.
  void SetLimitText(int nChars);
  int GetLimitText();
  void SetReadOnly(bool bReadOnly);
  bool IsReadOnly();
  void SetPasswordChar(wchar_t ch);  // 0: plain text
  bool IsPassword() const { return m_bPassword; }
  bool IsMultiLines() const { return m_bMultiLines; }
  bool IsWantReturn() const { return m_bWantReturn; }
  DWORD SetEventMask(DWORD dwMask);
  DWORD GetEventMask() const { return m_dwEventMask; }
  LPCWSTR GetCueText() const { return m_strCue.c_str(); }
  bool CanUndo();
  bool Undo();

  // Clipboard.
  void Copy();
  void Cut();
  void Paste();

  // Where the caret is drawn (host coordinates), for tests and the IME.
  CRect GetCaretRect();
  // The character position nearest to pt (host coordinates).
  int CharFromPos(CPoint pt);

 protected:
  struct Line {
    int start = 0;        // first character
    int len = 0;          // characters, without the line break
    std::vector<int> xs;  // x of each character boundary (len + 1), from the line's left
  };
  // Fires 14000 with EN_CHANGE when the mask asks for it.
  void NotifyChange();
  void TextChanged(bool bByUser);
  void Relayout();
  void EnsureLayout();
  // The text as shown (password characters, tabs as spaces).
  std::wstring DisplayText() const;
  int LineOf(int pos);
  int XOfPos(int pos);  // from the text rectangle's left, before scrolling
  void ScrollToCaret();
  void ResetCaretBlink();
  void DrawTextPart(IDMCanvas* pCanvas);
  CRect GetEditTextRect();
  int LineHeight();
  HFONT EditFont();
  bool HandleKey(UINT vk);
  void InsertText(const std::wstring& text);
  void SelectAllOnFocus();
  void MoveVertical(int lines, bool extend);

  std::unique_ptr<DMEditModel> m_pModel;
  std::vector<Line> m_Lines;
  bool m_bLayoutDirty;
  int m_nLineHeight;
  int m_nScrollX;     // single line: how far the text is scrolled left
  int m_nPreferredX;  // Up/Down keep the column they started from
  bool m_bCaretOn;
  bool m_bSelecting;

  bool m_bMultiLines;
  bool m_bPassword;
  wchar_t m_chPassword;
  bool m_bWantReturn;
  bool m_bWantTab;
  bool m_bAutoSel;
  DWORD m_dwEventMask;
  int m_nLineInter;
  int m_nCaretWidth;
  std::wstring m_strCue;
  DMColor m_crCue;
  DMColor m_crCaret;
  bool m_bCaretColorSet;
  DMColor m_crSel;
  DMColor m_crSelText;
  bool m_bSelTextSet;
  bool m_bFocusByMouse;
  bool m_bInTxSend;
};

// A single-line edit ("edit"): a DUIRichEdit whose defaults suit one line;
// "bmultilines" 1 makes it a multi-line edit all the same.
class DM_EXPORT DUIEdit : public DUIRichEdit {
  DMDECLARE_CLASS_NAME(DUIRichEdit, L"edit", DMREG_Window)
 public:
  DUIEdit();
  ~DUIEdit() override;
};

}  // namespace DM
