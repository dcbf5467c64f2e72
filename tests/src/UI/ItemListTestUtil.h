#pragma once
// Helpers of the item-panel list tests: a shown host window built from a
// layout string with the list, combo and edit classes registered, which
// records the events that reach it; input through the window procedure.
#include <windows.h>

#include <string>
#include <vector>

#include "DMApp.h"
#include "DMHWnd.h"
#include "DMXmlDocument.h"
#include "IDMReg.h"
#include "KvComboBoxEx.h"
#include "KvEdit.h"
#include "KvListBoxEx.h"
#include "UiPump.h"
#include "gmock/gmock.h"

namespace itemlisttest {

struct ListEvent {
  UINT id = 0;
  std::wstring name;  // the sender's name
  int from = 0;       // the sender's id
  int new_sel = 0;
  int old_sel = 0;
  UINT inner = 0;  // 17000: the inner event's id
  std::wstring inner_name;
};

// The events the tests look at: the close-up command, the selection pair,
// the panels' inner events and the edit's lost focus.
class ListWnd : public DM::DMHWnd {
 public:
  DM::DMCode DMHandleEvent(DM::DMEventArgs* e) override {
    ListEvent r;
    r.id = e->GetEventID();
    r.name = e->m_szNameFrom ? e->m_szNameFrom : L"";
    r.from = e->m_IdFrom;
    switch (r.id) {
      case DM::DMEVT_LB_SELCHANGING: {
        auto* x = static_cast<DM::DMEventLBSelChangingArgs*>(e);
        r.new_sel = x->m_nNewSel;
        r.old_sel = x->m_nOldSel;
        if (cancel_changing) x->m_bCancel = true;
        break;
      }
      case DM::DMEVT_LB_SELCHANGED: {
        auto* x = static_cast<DM::DMEventLBSelChangedArgs*>(e);
        r.new_sel = x->m_nNewSel;
        r.old_sel = x->m_nOldSel;
        break;
      }
      case DM::DMEVT_OFEVENT: {
        auto* x = static_cast<DM::DMEventOfPanelArgs*>(e);
        if (x->m_pOrgEvt) {
          r.inner = x->m_pOrgEvt->GetEventID();
          r.inner_name = x->m_pOrgEvt->m_szNameFrom ? x->m_pOrgEvt->m_szNameFrom : L"";
        }
        if (r.inner != DM::DMEVT_CMD) return DM::DM_ECODE_FAIL;
        break;
      }
      case DM::DMEVT_LISTCLOSE_CMD:
      case DMEVT_KVEDIT_KILLFOCUS:
      case DM::DMEVT_CB_SELCHANGE:
        break;
      default:
        return DM::DM_ECODE_FAIL;
    }
    events.push_back(r);
    return DM::DM_ECODE_OK;
  }
  std::vector<UINT> Ids() const {
    std::vector<UINT> ids;
    for (const ListEvent& e : events) ids.push_back(e.id);
    return ids;
  }
  std::vector<ListEvent> Of(UINT id) const {
    std::vector<ListEvent> out;
    for (const ListEvent& e : events) {
      if (e.id == id) out.push_back(e);
    }
    return out;
  }
  std::vector<ListEvent> events;
  bool cancel_changing = false;
};

// n rows of height 20 named "row0".. with a name label and a close button.
inline std::wstring Rows(int n, int first = 0) {
  std::wstring xml;
  for (int i = first; i < first + n; ++i) {
    std::wstring s = std::to_wstring(i);
    xml += L"<item name=\"row" + s + L"\" data=\"" + std::to_wstring(100 + i) +
           L"\" clrbghover=\"rgb(e8,f2,fc)\" clrbgpush=\"rgb(cc,e4,f8)\">"
           L"<static name=\"label\" pos=\"34,0,@120,-0\" text=\"玩家" +
           s +
           L"\"/>"
           L"<button name=\"closebtn\" pos=\"-24,2,@16,@16\" text=\"×\" clrtext=\"rgb(90,90,90)\"/>"
           L"</item>";
  }
  return xml;
}

class ItemListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCursorPos(1279, 1023);
    g_pDMApp->Register(list_reg_, true);
    g_pDMApp->Register(combo_reg_, true);
    g_pDMApp->Register(edit_reg_, true);
  }
  void TearDown() override {
    if (wnd_ && wnd_->IsWindow()) wnd_->DestroyWindow();
    kvtest::PumpPending();
    wnd_.Release();
    g_pDMApp->UnRegister(KvEdit::GetClassName(), DM::DMREG_Window);
    g_pDMApp->UnRegister(DM::KvComboBoxEx::GetClassName(), DM::DMREG_Window);
    g_pDMApp->UnRegister(DM::KvListBoxEx::GetClassName(), DM::DMREG_Window);
  }

  // A 320x240 window at (100,100) holding body.
  void Open(const std::wstring& body) {
    std::wstring xml =
        L"<dm><root size=\"320,240\" clrbg=\"rgb(ff,ff,ff)\">" + body + L"</root></dm>";
    DM::DMXmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(xml.c_str()));
    wnd_.Attach(new ListWnd());
    DM::DMXmlNode root = doc.Root();
    ASSERT_NE(wnd_->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP | WS_CLIPCHILDREN, 0, 100,
                                           100, 320, 240, nullptr),
              nullptr);
    wnd_->ShowWindow(SW_SHOWNOACTIVATE);
    kvtest::PumpPending();
  }
  // The usual list: 200x100 at (10,10), rows of 20.
  DM::KvListBoxEx* OpenList(int rows, const std::wstring& attrs = L"") {
    Open(L"<KvListBoxEx name=\"list\" pos=\"10,10,@200,@100\" itemheight=\"20\" " + attrs + L">" +
         Rows(rows) + L"</KvListBoxEx>");
    return List();
  }
  DM::KvListBoxEx* List() {
    return wnd_ ? wnd_->FindChildByNameT<DM::KvListBoxEx>(L"list") : nullptr;
  }
  HWND Hwnd() const { return wnd_->GetSafeHwnd(); }

  void Send(UINT msg, CPoint pt, WPARAM flags, HWND to = nullptr) {
    SendMessageW(to ? to : Hwnd(), msg, flags, MAKELPARAM(pt.x, pt.y));
  }
  // Move, press and release at pt (client coordinates).
  void Click(CPoint pt, HWND to = nullptr) {
    Send(WM_MOUSEMOVE, pt, 0, to);
    Send(WM_LBUTTONDOWN, pt, MK_LBUTTON, to);
    Send(WM_LBUTTONUP, pt, 0, to);
  }
  void Key(UINT vk, HWND to = nullptr) {
    SendMessageW(to ? to : Hwnd(), WM_KEYDOWN, vk, 1);
    SendMessageW(to ? to : Hwnd(), WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
  }
  static CPoint RowPoint(DM::KvListBoxEx* list, int i, int dx = 40) {
    CRect rc;
    list->GetItemRect(i, &rc);
    return CPoint(rc.left + dx, rc.top + rc.Height() / 2);
  }

  DM::DMRegHelperT<DM::KvListBoxEx> list_reg_;
  DM::DMRegHelperT<DM::KvComboBoxEx> combo_reg_;
  DM::DMRegHelperT<KvEdit> edit_reg_;
  DM::DMSmartPtrT<ListWnd> wnd_;
};

}  // namespace itemlisttest
