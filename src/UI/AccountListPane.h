#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "AccountMgr.h"
#include "KvExport.h"

namespace DM {
class DMHWnd;
class DMEventArgs;
class DUIItemPanel;
class DUIListBoxEx;
class DUIWindow;
}  // namespace DM

// One list of linked accounts in an account window: the empty panel and
// the list panel, the list box whose rows are built from an item template,
// and the in-place nickname edit of a row.
//
// Rows are named after their account (a trust: its account, game and
// server joined by "_"), but a row is mapped to the record it was built
// from by identity, its index as item data: names may hold "_", so a
// joined name can stand for several trusts.
//
// One nickname edit is open at a time per pane; the window asks the other
// pane to close its own before it opens one. UI thread only.
class KV_EXPORT AccountListPane {
 public:
  struct Names {
    const wchar_t* empty_panel;
    const wchar_t* list_panel;
    const wchar_t* list;
    const wchar_t* name_static;
    const wchar_t* edit;
    const wchar_t* mod_button;
    const wchar_t* enter_button;  // null: rows have no enter button
    const wchar_t* del_button;
    const wchar_t* name_style;   // styles and the static's place in the row
    const wchar_t* edit_style;
    const wchar_t* name_pos;
    const wchar_t* second_line;  // the row's second line: the account, or a trust's game and server
    const wchar_t* second_pos;
    int button_top;
  };
  struct Row {
    std::wstring name;   // the row's name
    std::wstring alias;  // the nickname; the static shows the account while there is none
    std::wstring detail; // the second line, when the row has one
    AccountMgrBase::Fields record;
    size_t account = 0;  // the record's field of the account the row names
  };
  enum class Action { kNone, kOpenEdit, kCommit, kEnter, kDelete };

  explicit AccountListPane(const Names& names) : m_names(names) {}

  // Rebuilds the list from rows (records in list order).
  void Fill(DM::DMHWnd& host, const std::vector<Row>& rows);
  // What an item-panel event (17000) of this pane's list asks for, and the
  // row it came from (null when the event is not this pane's).
  Action Classify(DM::DMEventArgs* evt, const Row** row, DM::DUIItemPanel** panel) const;
  // Opens the row's nickname edit with text.
  void OpenEdit(DM::DUIItemPanel* panel, const std::wstring& text);
  // Closes the open edit of the row; the edit's text, or false when the row
  // has no edit open.
  bool CloseEdit(DM::DUIItemPanel* panel, std::wstring* text);
  bool HasOpenEdit() const { return !m_strEditName.empty(); }
  // A click at pt (screen) outside the open edit takes the focus from it,
  // which commits it through its kill-focus event.
  void ClickAt(DM::DMHWnd& host, POINT pt);

  const std::vector<Row>& GetRows() const { return m_rows; }
  DM::DUIListBoxEx* GetList(DM::DMHWnd& host) const;

 private:
  std::wstring RowXml(const Row& row, size_t index) const;

  Names m_names;
  std::vector<Row> m_rows;
  std::wstring m_strEditName;  // the row of the open edit: its name and index
  LPARAM m_nEditItem = -1;
  RECT m_rcEdit = {};
};
