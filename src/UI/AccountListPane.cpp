/*
 * Builds a list of account rows from XML text and lets the user rename a row in place. Fill gives
 * each item its index in m_rows as item data, and Classify follows that index from an event back
 * to the record and names the action asked for. OpenEdit swaps a row's static for its edit and
 * remembers the row; CloseEdit swaps them back. A non-empty m_strEditName marks an open edit for
 * Classify, CloseEdit and ClickAt, so the moment it is cleared decides whether a commit is still
 * accepted.
 */
#include "AccountListPane.h"

#include <cwchar>

#include "DMEventMgr.h"
#include "DMHWnd.h"
#include "DMXmlDocument.h"
#include "DUIEdit.h"
#include "DUIItemPanel.h"
#include "DUIListBoxEx.h"
#include "KvEdit.h"
#include "KvString.h"
#include "KvTabTemplate.h"

namespace {

constexpr int kNicknameLimit = 20;

// A null on either side is no match, which covers a pane without an enter button and an event
// without a source name.
bool Named(const wchar_t* a, const wchar_t* b) { return a && b && _wcsicmp(a, b) == 0; }

// The texts are put into the XML as they stand, so a name, skin or tip must not hold quotes or
// markup characters.
std::wstring Button(const wchar_t* name, int left, int top, int width, const wchar_t* skin,
                    const wchar_t* tip) {
  return L"<Button name=\"" + std::wstring(name) + L"\" pos=\"" + std::to_wstring(left) + L"," +
         std::to_wstring(top) + L",@" + std::to_wstring(width) + L",@13\" skin=\"" + skin +
         L"\" tiptext=\"" + tip + L"\" cursor=\"hand\"/>";
}

}  // namespace

// The list is looked up anew on each call, so no pointer to it is kept; the answer is null when
// the panel or the list is missing.
DM::DUIListBoxEx* AccountListPane::GetList(DM::DMHWnd& host) const {
  DM::DUIWindow* panel = host.FindChildByName(m_names.list_panel);
  return panel ? panel->FindChildByNameT<DM::DUIListBoxEx>(m_names.list) : nullptr;
}

std::wstring AccountListPane::RowXml(const Row& row, size_t index) const {
  const bool enter = m_names.enter_button != nullptr;
  // Name and detail are account data and need escaping, or one "&" or quote in them would break
  // the row's XML.
  std::wstring xml = L"<item name=\"" + KvTabTemplate::EscapeXml(row.name) + L"\" data=\"" + std::to_wstring(index) +
                     L"\" clrbghover=\"rgba(f7,f7,f7,ff)\">";
  // The static starts empty; Fill sets its text on the finished control, where no escaping is
  // needed.
  xml += L"<static name=\"" + std::wstring(m_names.name_static) + L"\" pos=\"" + m_names.name_pos +
         L"\" text=\"\" style=\"" + m_names.name_style + L"\" bdot=\"1\"/>";
  xml += L"<static name=\"" + std::wstring(m_names.second_line) + L"\" pos=\"" + m_names.second_pos +
         L"\" text=\"" + KvTabTemplate::EscapeXml(row.detail) + L"\" style=\"gametext\" bdot=\"1\"/>";
  // The edit takes the static's position, so it appears exactly over the name, and it stays hidden
  // until OpenEdit shows it.
  xml += L"<kvedit name=\"" + std::wstring(m_names.edit) + L"\" pos=\"" + m_names.name_pos +
         L"\" style=\"" + m_names.edit_style +
         L"\" bwantreturn=\"1\" rcinsertmargin=\"0,0,0,0\" clrbg=\"pbgra(ff,ff,ff,ff)\" bvisible=\"0\"/>";
  const int top = m_names.button_top;
  // With an enter button the edit button moves left from 228 to 198 to free its place; the delete
  // button stays at 258 in both layouts.
  xml += Button(m_names.mod_button, enter ? 198 : 228, top, 14, L"pop_btn_edit", L"修改昵称");
  if (enter) xml += Button(m_names.enter_button, 228, top, 13, L"pop_btn_enter", L"进入游戏");
  xml += Button(m_names.del_button, 258, top, 14, L"pop_btn_delete", L"删除");
  xml += L"<window pos=\"0,-1,-0,-0\" clrbg=\"rgba(e3,e3,e3,ff)\"/></item>";
  return xml;
}

void AccountListPane::Fill(DM::DMHWnd& host, const std::vector<Row>& rows) {
  DM::DUIWindow* empty = host.FindChildByName(m_names.empty_panel);
  DM::DUIWindow* panel = host.FindChildByName(m_names.list_panel);
  if (rows.empty()) {
    if (panel) panel->DM_SetVisible(false, true);
    if (empty) empty->DM_SetVisible(true, true);
    host.Invalidate();
    return;
  }
  if (empty) empty->DM_SetVisible(false, true);
  if (panel) panel->DM_SetVisible(true, true);
  DM::DUIListBoxEx* list = GetList(host);
  if (list == nullptr) return;
  list->SetCurSel(-1);
  list->DeleteAllItems();
  // The records are replaced only after the old items are gone, so no old item's index is ever
  // looked up in the new records.
  m_rows = rows;
  m_strEditName.clear();
  for (size_t i = 0; i < m_rows.size(); ++i) {
    const std::string bytes = KVBASE::w2a(RowXml(m_rows[i], i), 65001);
    DM::DMXmlDocument doc;
    // A row that can't be parsed or inserted is skipped, and later rows keep their own index. If
    // row 1 of three fails, row 2 sits at list position 1 but carries 2 as item data, so position
    // and record index must not be mixed up.
    if (!doc.LoadFromBuffer(bytes.data(), bytes.size())) continue;
    DM::DMXmlNode node = doc.Root();
    const int at = list->InsertItem(-1, node);
    DM::DUIItemPanel* row = at >= 0 ? list->GetItemPanel(at) : nullptr;
    if (row == nullptr) continue;
    if (auto* edit = row->FindChildByNameT<DM::DUIRichEdit>(m_names.edit)) edit->SetLimitText(kNicknameLimit);
    if (DM::DUIWindow* name = row->FindChildByName(m_names.name_static)) {
      const Row& r = m_rows[i];
      // The nickname wins when there is one; otherwise the record's account field is shown, so
      // account must name a field that the record has.
      const std::wstring& shown = r.alias.empty() ? r.record[r.account] : r.alias;
      name->DV_SetWindowText(shown.c_str());
      name->SetAttribute(L"tiptext", shown.c_str());
    }
  }
  host.Invalidate();
}

AccountListPane::Action AccountListPane::Classify(DM::DMEventArgs* evt, const Row** row,
                                                  DM::DUIItemPanel** panel) const {
  if (evt == nullptr || evt->GetEventID() != DM::DMEVT_OFEVENT || !Named(evt->m_szNameFrom, m_names.list)) {
    return Action::kNone;
  }
  auto* of = static_cast<DM::DMEventOfPanelArgs*>(evt);
  if (of->m_pPanel == nullptr || of->m_pOrgEvt == nullptr) return Action::kNone;
  auto* list = dynamic_cast<DM::DUIListBoxEx*>(of->m_pSender);
  // The item id is the place in the list; the item data found there is the record index. A missing
  // list gives -1, which the range check refuses.
  const LPARAM index = list ? list->GetItemData(static_cast<int>(of->m_pPanel->GetItemId())) : -1;
  // The exits up to here leave row and panel as the caller passed them; past this point both are
  // set, even when the answer is still kNone.
  if (index < 0 || static_cast<size_t>(index) >= m_rows.size()) return Action::kNone;
  *row = &m_rows[static_cast<size_t>(index)];
  *panel = of->m_pPanel;
  const UINT id = of->m_pOrgEvt->GetEventID();
  const wchar_t* from = of->m_pOrgEvt->m_szNameFrom;
  if (id == DM::DMEVT_CMD) {
    if (Named(from, m_names.mod_button)) return Action::kOpenEdit;
    if (Named(from, m_names.del_button)) return Action::kDelete;
    if (Named(from, m_names.enter_button)) return Action::kEnter;
  }
  // Return and loss of focus both commit, but only for the row remembered by OpenEdit, so a focus
  // event from another row's edit is ignored.
  if ((id == DM::DMEVT_RE_WANTRETURN || id == DMEVT_KVEDIT_KILLFOCUS) && Named(from, m_names.edit) &&
      !m_strEditName.empty() && m_nEditItem == of->m_pPanel->GetItemId()) {
    return Action::kCommit;
  }
  return Action::kNone;
}

void AccountListPane::OpenEdit(DM::DUIItemPanel* panel, const std::wstring& text) {
  auto* edit = panel->FindChildByNameT<DM::DUIRichEdit>(m_names.edit);
  DM::DUIWindow* name = panel->FindChildByName(m_names.name_static);
  if (edit == nullptr || name == nullptr) return;
  // When the edit is already visible, text is ignored and what the user has typed stays; only the
  // selection and the focus are renewed.
  if (!edit->DM_IsVisible()) {
    edit->SetAttribute(L"text", text.c_str(), false);
    name->DM_SetVisible(false, true);
    edit->DM_SetVisible(true, true);
    RECT rc = {};
    edit->DV_GetWindowRect(&rc);
    // The rectangle is kept in screen coordinates because ClickAt compares it with a screen point.
    POINT tl = {rc.left, rc.top}, br = {rc.right, rc.bottom};
    panel->OnClientToScreen(&tl);
    panel->OnClientToScreen(&br);
    m_rcEdit = RECT{tl.x, tl.y, br.x, br.y};
    m_strEditName = panel->GetName();
    m_nEditItem = panel->GetItemId();
  }
  // The range 0 to -1 selects the whole text, so typing replaces the old nickname.
  edit->SetSel(0, -1);
  edit->DV_SetFocusWnd();
  panel->DM_Invalidate();
}

bool AccountListPane::CloseEdit(DM::DUIItemPanel* panel, std::wstring* text) {
  auto* edit = panel->FindChildByNameT<DM::DUIRichEdit>(m_names.edit);
  DM::DUIWindow* name = panel->FindChildByName(m_names.name_static);
  if (edit == nullptr || name == nullptr || m_strEditName.empty()) return false;
  *text = edit->GetWindowText();
  // Cleared before the edit is hidden: should hiding it fire a kill-focus event, Classify finds no
  // open edit and does not report a second commit.
  m_strEditName.clear();
  edit->DM_SetVisible(false, true);
  name->DM_SetVisible(true, true);
  panel->DM_Invalidate();
  return true;
}

void AccountListPane::ClickAt(DM::DMHWnd& host, POINT pt) {
  if (m_strEditName.empty() || PtInRect(&m_rcEdit, pt)) return;
  DM::DUIListBoxEx* list = GetList(host);
  DM::DUIItemPanel* panel = list ? list->GetItemPanel(static_cast<int>(m_nEditItem)) : nullptr;
  DM::DUIWindow* edit = panel ? panel->FindChildByName(m_names.edit) : nullptr;
  // Taking the focus fires the edit's kill-focus event, which commits.
  if (edit) edit->DV_KillFocusWnd();
  // Cleared only after the focus is taken, since Classify needs the name to accept the commit. It
  // also ends the edit state when the row or its edit was not found.
  m_strEditName.clear();
}
