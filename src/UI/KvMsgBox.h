#pragma once
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "DMMsgCrack.h"
#include "KvExport.h"

// The hall's skinned message box, also offered to the host and to other
// programs: the same answers as the system box (IDOK 1 ... IDNO 7), drawn
// from a layout of the pack ("msgbox" for Kv_MessageBox).
//
// The layout holds "kv_msgtitle" (the caption), "kv_msgtext" (a rich edit
// with the text) and the tab control "kv_msgtabctrl" with three pages of
// one, two and three buttons; the page that fits the type is shown and its
// buttons, in order, get the ids and texts of the type's row. Only the
// button part of the system's types exists here (MB_OK ... MB_RETRYCANCEL,
// 0-5); any other type (also one that carries the system's icon or
// default-button flags) is shown as MB_OK, with a log line, so that a box
// always has a button to close it with.
//
// A box is made for one question: MessageBoxW runs it modally and answers
// the pressed button's id (the framework's cancel code for Escape or the
// window's close). With an empty layout name the system message box is used.
//
// UI thread only. Reference counted like every framework window.
class KV_EXPORT KvMsgBox : public DM::DMHDialog {
 public:
  // One row of the button table: how many buttons, and their ids and texts
  // (the pairs past the count are 0 and empty).
  struct ButtonRow {
    int count;
    struct {
      int id;
      const wchar_t* text;
    } buttons[3];
  };
  static constexpr UINT kTypeCount = 6;

  explicit KvMsgBox(LPCWSTR lpszLayout);
  ~KvMsgBox() override;
  KvMsgBox(const KvMsgBox&) = delete;
  KvMsgBox& operator=(const KvMsgBox&) = delete;

  // Owner may be null (no owner). Answers the id of the pressed button.
  int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

  DM::DMCode DMHandleEvent(DM::DMEventArgs* pEvt) override;

  // The message map (WM_INITDIALOG, WM_SIZE, then the dialog's), written
  // out of line rather than with BEGIN_MSG_MAP_EX so that its members are
  // exported with the class, for callers outside the hall.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;
  BOOL _ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                             DWORD dwMsgMapID);
  void SetMsgHandled(BOOL bHandled);
  BOOL IsMsgHandled() const;

  BOOL OnInitDialog(HWND wndFocus, LPARAM lInitParam);
  void OnSize(UINT nType, CSize size);
  void OnBtnClick(int nId);

  // The row a type is shown with (MB_OK's for a type without a row).
  static const ButtonRow& RowOf(UINT uType);

 private:
  BOOL m_bMsgHandled = FALSE;
  std::wstring m_strLayout;
  std::wstring m_strText;
  std::wstring m_strCaption;
  UINT m_uType = MB_OK;
};

// The exported message box: a KvMsgBox on the layout "msgbox". A null owner
// takes the hall's main window when there is one. Answers as MessageBoxW.
extern "C" KV_EXPORT int __cdecl Kv_MessageBox(LPCWSTR lpText, UINT uType, LPCWSTR lpCaption,
                                               HWND hWnd);
