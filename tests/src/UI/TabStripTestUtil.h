#pragma once
// Helpers of the tab-strip tests: a hidden host window built from a layout
// string, which records the strip's events (and can cancel them); real
// input through the window procedure; a canvas that records what is drawn.
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "DMApp.h"
#include "DMHWnd.h"
#include "DMXmlDocument.h"
#include "IDMCanvas.h"
#include "IDMReg.h"
#include "KvTabCtrl.h"
#include "KvTabPage.h"
#include "UiPump.h"
#include "gmock/gmock.h"

// Readable rectangles, points and sizes in failure messages.
inline void PrintTo(const CRect& r, std::ostream* os) {
  *os << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}
inline void PrintTo(const CPoint& p, std::ostream* os) { *os << "(" << p.x << "," << p.y << ")"; }
inline void PrintTo(const CSize& s, std::ostream* os) { *os << s.cx << "x" << s.cy; }

namespace tabstriptest {

struct StripEvent {
  UINT id = 0;
  int old_sel = 0;
  int new_sel = 0;
  DM::DUIWindow* page = nullptr;
  bool all = false;
};

// The strip's events reach the host window (nobody stops them).
class StripWnd : public DM::DMHWnd {
 public:
  DM::DMCode DMHandleEvent(DM::DMEventArgs* e) override {
    StripEvent r;
    r.id = e->GetEventID();
    switch (r.id) {
      case DMEVT_KVTABCTRL_SELCHANGING: {
        auto* x = static_cast<KvTabCtrlSelChangingArgs*>(e);
        r.old_sel = x->m_nOldSel;
        r.new_sel = x->m_nNewSel;
        if (cancel_selchanging) x->m_bCancel = true;
        break;
      }
      case DMEVT_KVTABCTRL_SELCHANGED: {
        auto* x = static_cast<KvTabCtrlSelChangedArgs*>(e);
        r.old_sel = x->m_nOldSel;
        r.new_sel = x->m_nNewSel;
        break;
      }
      case DMEVT_KVTABCTRL_DELING: {
        auto* x = static_cast<KvTabCtrlDelingArgs*>(e);
        r.page = x->m_pPage;
        if (cancel_deling) x->m_bCancel = true;
        break;
      }
      case DMEVT_KVTABCTRL_DEL: {
        auto* x = static_cast<KvTabCtrlDelArgs*>(e);
        r.page = x->m_pPage;
        r.all = x->m_bAll;
        break;
      }
      default:
        return DM::DM_ECODE_FAIL;
    }
    events.push_back(r);
    return DM::DM_ECODE_OK;
  }
  std::vector<UINT> Ids() const {
    std::vector<UINT> ids;
    for (const StripEvent& e : events) ids.push_back(e.id);
    return ids;
  }
  std::vector<StripEvent> events;
  bool cancel_selchanging = false;
  bool cancel_deling = false;
};

// Skins of the tests: flat colour boxes of known sizes and states.
inline const wchar_t* kSkinPool =
    L"<skin name=\"tabtest\">"
    L"<color id=\"close\" clrbg=\"#ff0000;#00ff00;#0000ff\" size=\"16,16\" states=\"3\"/>"
    L"<color id=\"closesel\" clrbg=\"#800000;#008000;#000080\" size=\"16,16\" states=\"3\"/>"
    L"<color id=\"icon\" clrbg=\"#123456\" size=\"18,18\"/>"
    L"<color id=\"itembg\" clrbg=\"#eeeeee;#dddddd;#ffffff\" size=\"10,10\" states=\"3\"/>"
    L"<color id=\"space\" clrbg=\"#999999\" size=\"2,20\"/>"
    L"<color id=\"mainbg\" clrbg=\"#336699\" size=\"10,10\"/>"
    L"</skin>";

// A 600x400 hidden pop-up holding one strip "tab" of the given attributes
// and items. The host gets no real mouse input while hidden, so tests
// drive it with messages alone.
class TabStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DM::DMRegHelperT<KvTabCtrl> strip;
    DM::DMRegHelperT<KvTabPage> page;
    g_pDMApp->Register(strip, true);
    g_pDMApp->Register(page, true);
    DM::DMXmlDocument skins;
    ASSERT_TRUE(skins.LoadFromString(kSkinPool));
    DM::DMXmlNode pool = skins.Root();
    ASSERT_EQ(g_pDMApp->AddSkinPoolItem(pool), DM::DM_ECODE_OK);
  }

  void TearDown() override {
    if (wnd_ && wnd_->IsWindow()) wnd_->DestroyWindow();
    kvtest::PumpPending();
    wnd_.Release();
    g_pDMApp->UnRegister(L"KvTabPage", DM::DMREG_Window);
    g_pDMApp->UnRegister(L"KvTabCtrl", DM::DMREG_Window);
  }

  // strip_attrs go on the strip; each of items is one <KvTabPage .../>
  // element (or any other child).
  void Open(const std::wstring& strip_attrs, const std::vector<std::wstring>& items,
            const std::wstring& strip_pos = L"0,0,@400,-0") {
    if (wnd_ && wnd_->IsWindow()) wnd_->DestroyWindow();
    std::wstring xml = L"<dm><root size=\"600,400\"><KvTabCtrl name=\"tab\" pos=\"" + strip_pos + L"\" " +
                       strip_attrs + L">";
    for (const std::wstring& item : items) xml += item;
    xml += L"</KvTabCtrl></root></dm>";
    DM::DMXmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(xml.c_str()));
    wnd_.Attach(new StripWnd());
    DM::DMXmlNode root = doc.Root();
    ASSERT_NE(wnd_->DM_CreateWindowFromXml(root, L"DMWindow", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 600,
                                           400, nullptr),
              nullptr);
    tab_ = wnd_->FindChildByNameT<KvTabCtrl>(L"tab");
    ASSERT_NE(tab_, nullptr);
  }

  // n pages titled "t0".."t<n-1>", each with extra attributes.
  static std::vector<std::wstring> Pages(int n, const std::wstring& attrs = L"") {
    std::vector<std::wstring> items;
    for (int i = 0; i < n; ++i)
      items.push_back(L"<KvTabPage name=\"p" + std::to_wstring(i) + L"\" title=\"t" + std::to_wstring(i) +
                      L"\" " + attrs + L"><window name=\"c" + std::to_wstring(i) + L"\"/></KvTabPage>");
    return items;
  }

  // Input as the mouse gives it, through the host's window procedure
  // (sent, so each step is handled before the test looks).
  void Send(UINT msg, CPoint pt, WPARAM flags) {
    SendMessageW(wnd_->GetSafeHwnd(), msg, flags, MAKELPARAM(pt.x, pt.y));
  }
  void Press(CPoint pt) {
    Send(WM_MOUSEMOVE, pt, 0);
    Send(WM_LBUTTONDOWN, pt, MK_LBUTTON);
  }
  void MoveDown(CPoint pt) { Send(WM_MOUSEMOVE, pt, MK_LBUTTON); }
  void Release(CPoint pt) { Send(WM_LBUTTONUP, pt, 0); }

  std::vector<std::wstring> Order() const {
    std::vector<std::wstring> titles;
    for (int i = 0; i < tab_->GetItemCount(); ++i) titles.push_back(tab_->GetItem(i)->GetTitle());
    return titles;
  }

  DM::DMSmartPtrT<StripWnd> wnd_;
  KvTabCtrl* tab_ = nullptr;
};

// One drawing call.
struct DrawOp {
  enum Kind { Skin, Text } kind;
  std::wstring what;  // the skin's name, or the text
  CRect rc;
  int state = 0;      // skins: the state; text: the DT_* format
  int alpha = 255;    // the alpha it was drawn with
};

// A canvas that records skins and texts and draws them into a real canvas
// beneath (so clips and origins behave as in a window).
class RecordingCanvas : public DM::IDMCanvas {
 public:
  explicit RecordingCanvas(int w, int h) : real_(DM::DMRender::CreateCanvas(w, h)) {}
  HDC GetDC() override { return real_->GetDC(); }
  CSize GetSize() override { return real_->GetSize(); }
  bool Resize(int w, int h) override { return real_->Resize(w, h); }
  DWORD* GetPixelBits() override { return real_->GetPixelBits(); }
  int SaveCanvas() override { return real_->SaveCanvas(); }
  bool RestoreCanvas(int saved) override { return real_->RestoreCanvas(saved); }
  CPoint GetViewportOrg() override { return real_->GetViewportOrg(); }
  CPoint SetViewportOrg(CPoint org) override { return real_->SetViewportOrg(org); }
  CPoint OffsetViewportOrg(int dx, int dy) override { return real_->OffsetViewportOrg(dx, dy); }
  DM::DMCode PushClip(LPCRECT rc, int mode) override { return real_->PushClip(rc, mode); }
  DM::DMCode PushClipRgn(HRGN rgn, int mode) override { return real_->PushClipRgn(rgn, mode); }
  DM::DMCode PopClip() override { return real_->PopClip(); }
  DM::DMCode GetClipBox(LPRECT rc) override { return real_->GetClipBox(rc); }
  DM::DMCode FillSolidRect(LPCRECT rc, DM::DMColor c) override { return real_->FillSolidRect(rc, c); }
  DM::DMCode FillRoundRect(LPCRECT rc, int w, int h, DM::DMColor c) override {
    return real_->FillRoundRect(rc, w, h, c);
  }
  DM::DMCode DrawRectangle(LPCRECT rc, DM::DMColor c, int w) override { return real_->DrawRectangle(rc, c, w); }
  DM::DMCode DrawLine(CPoint a, CPoint b, DM::DMColor c, int w) override { return real_->DrawLine(a, b, c, w); }
  DM::DMCode ClearRect(LPCRECT rc) override { return real_->ClearRect(rc); }
  DM::DMCode DrawSkin(DM::IDMSkin* skin, LPCRECT dest, int state, BYTE alpha) override {
    ops.push_back(DrawOp{DrawOp::Skin, skin ? skin->GetName() : L"", CRect(dest), state, alpha});
    return real_->DrawSkin(skin, dest, state, alpha);
  }
  DM::DMCode DrawImage(DM::DMImage* image, LPCRECT src, LPCRECT dest, BYTE alpha) override {
    return real_->DrawImage(image, src, dest, alpha);
  }
  DM::DMCode AlphaBlend(DM::IDMCanvas* src, LPCRECT sr, LPCRECT dest, BYTE alpha) override {
    return real_->AlphaBlend(src, sr, dest, alpha);
  }
  HFONT SelectFont(HFONT font) override { return real_->SelectFont(font); }
  HFONT GetFont() override { return real_->GetFont(); }
  DM::DMColor SetTextColor(DM::DMColor c) override { return real_->SetTextColor(c); }
  DM::DMColor GetTextColor() override { return real_->GetTextColor(); }
  DM::DMCode DrawText(LPCWSTR text, int len, LPRECT rc, UINT format, BYTE alpha) override {
    if (!(format & DT_CALCRECT)) {
      std::wstring t = text ? (len < 0 ? std::wstring(text) : std::wstring(text, static_cast<size_t>(len))) : L"";
      ops.push_back(DrawOp{DrawOp::Text, t, CRect(rc), static_cast<int>(format), alpha});
    }
    return real_->DrawText(text, len, rc, format, alpha);
  }
  DM::DMCode TextOut(LPCWSTR text, int len, int x, int y, BYTE alpha) override {
    ops.push_back(DrawOp{DrawOp::Text, text ? text : L"", CRect(x, y, x, y), 0});
    return real_->TextOut(text, len, x, y, alpha);
  }
  DM::DMCode MeasureText(LPCWSTR text, int len, SIZE* size) override { return real_->MeasureText(text, len, size); }
  DM::DMCode SaveToPng(LPCWSTR path) override { return real_->SaveToPng(path); }
  DM::DMSmartPtrT<DM::DMImage> ToImage() override { return real_->ToImage(); }

  // The drawing calls of one skin (by name).
  std::vector<DrawOp> Skins(const std::wstring& name) const {
    std::vector<DrawOp> out;
    for (const DrawOp& op : ops) {
      if (op.kind == DrawOp::Skin && op.what == name) out.push_back(op);
    }
    return out;
  }
  std::vector<DrawOp> Texts() const {
    std::vector<DrawOp> out;
    for (const DrawOp& op : ops) {
      if (op.kind == DrawOp::Text) out.push_back(op);
    }
    return out;
  }

  std::vector<DrawOp> ops;

 private:
  DM::DMSmartPtrT<DM::IDMCanvas> real_;
};

}  // namespace tabstriptest
