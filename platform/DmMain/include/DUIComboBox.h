#pragma once
#include <windows.h>

#include <string>

#include "DMDropWnd.h"
#include "DUIEdit.h"
#include "DUIListBox.h"
#include "DUIWindow.h"
#include "DmMainDef.h"

namespace DM {

// The id the combo boxes give their drop-down list; events whose sender
// has it come from the list.
constexpr int DMCB_LISTID = -200;

// The base of combo boxes: a face with an optional edit child and a
// drop-down button, and a drop-down window (DMDropWnd) that shows a list.
// What the list is, is the derived class's (DUIComboBox shows a
// DUIListBox; other combos show item-panel lists): the base drives the
// drop-down and the selection through the virtual operations below.
//
// Layout attributes: "dropheight" (largest drop-down height, default 200),
// "animatetime" (ms of a slide animation when the drop-down opens, default
// 0: none), "cursel" (the selection once the list exists, default -1),
// "btnskin" (the drop-down button, states normal, hover, pushed, disabled;
// an empty value hides it), "btnwidth" (default: the skin's width, else
// the face's height), "beditable" (an edit child, default 0). Child
// elements: "subedit" (the edit's attributes; makes the combo editable),
// "sublistbox" (the list's attributes and items).
//
// Input: a left press on the face opens the drop-down, or closes it when
// it is open; while closed, Up/Down move the selection and F4 or Alt+Down
// opens it. While open, the combo (or its edit) keeps the keyboard: Up,
// Down, Home, End, PgUp and PgDn move in the list, Enter chooses, Escape
// closes without a choice; a click on an item chooses it, a press outside
// or the keyboard focus leaving the combo (or its edit) closes. A choice fires 18000
// (DMEventCBSelChangeArgs) when the selection changed. Events of the list
// reach this control's subscribers (and then its host window) with the
// list as sender (id DMCB_LISTID).
//
// UI thread only.
class DM_EXPORT DUIComboBoxBase : public DUIWindow, public IDMDropOwner {
  DMDECLARE_CLASS_NAME(DUIWindow, L"comboboxbase", DMREG_Window)
 public:
  DUIComboBoxBase();
  ~DUIComboBoxBase() override;

  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) override;
  DMCode DV_CreateChildWnds(DMXmlNode& XmlNode) override;
  DMCode DV_UpdateChildLayout() override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  DMCode DV_FireEvent(DMEventArgs& Evt) override;
  UINT DV_OnGetDlgCode() override;
  bool DV_IsFocusable() override;

  // The list, as the derived class keeps it.
  virtual int GetCount() = 0;
  // The drop-down's height for the current items (0: nothing to show).
  virtual int GetListBoxHeight() = 0;
  virtual int GetCurSel() = 0;
  virtual std::wstring GetLBText(int nIndex) = 0;
  // True when the selection changed (OnSelChanged has run then).
  virtual bool SetCurSel(int nIndex) = 0;
  // Creates the list from the combo's element (the derived class reads
  // its "sublistbox" child); false when there is none.
  virtual bool CreateListBox(DMXmlNode& XmlNode) = 0;
  // The drop-down's rectangle for a list of nHeight (screen coordinates):
  // below the face when it fits above the work area's bottom (true), else
  // above it (false); as wide as the face.
  virtual bool CalcPopupRect(int nHeight, CRect& rcPopup);
  // The drop-down button's rectangle (host coordinates; empty when hidden).
  virtual void GetDropBtnRect(LPRECT lpRect);
  // The selection changed: the edit shows the chosen text (without
  // firing its change event) and 18000 goes out.
  virtual void OnSelChanged();

  // IDMDropOwner.
  DUIWindow* GetDropOwnerWindow() override { return this; }
  DMCode OnDropDown(DMDropWnd* pDropDown) override;
  void OnCloseUp(DMDropWnd* pDropDown, UINT uCode) override;

  // Opens the drop-down (nothing when the list has nothing to show).
  void DropDown();
  // Closes it (uCode as for DMDropWnd::Hide).
  void CloseUp(UINT uCode = IDCANCEL);
  bool IsDropDown() const;
  DMDropWnd* GetDropDownWnd() const { return m_pDropDown.get(); }
  // The edit's text, or the selected item's text without an edit.
  std::wstring GetCBText();
  DUIRichEdit* GetEdit() const { return m_pEdit; }
  int GetDropHeight() const { return m_nDropHeight; }
  UINT GetAnimateTime() const { return m_uAnimateTime; }

 protected:
  void DM_OnPaint(IDMCanvas* pCanvas);
  CRect GetFaceTextRect();
  void SetBtnState(DWORD dwState);
  // A navigation key while the drop-down is open: it goes to the list.
  virtual void OnDropDownKey(UINT vk, LPARAM lParam);
  DMCode OnEditKillFocus(DMEventArgs* pEvt);
  // A derived combo's list moves into the open drop-down's root (shown and
  // laid out there) and back out, hidden, into this combo's container; the
  // combo keeps its own reference throughout.
  bool MoveListIntoDropDown(DUIWindow* pList, DMDropWnd* pDropDown);
  void TakeListBack(DUIWindow* pList, DMDropWnd* pDropDown);
  // WM_DESTROY of a combo with a list of its own: the list goes too.
  BOOL DestroyWithList(DUIWindow* pList, WPARAM wParam, LPARAM lParam, LRESULT& lResult);

  DUIRichEdit* m_pEdit;  // a child (the tree holds it)
  DMSmartPtrT<DMDropWnd> m_pDropDown;
  DWORD m_dwBtnState;  // 0 normal, 1 hover, 2 pushed (open)
  int m_nDropHeight;
  UINT m_uAnimateTime;
  int m_iInitSel;  // "cursel"
  bool m_bEditable;
  int m_nBtnWidth;  // -1: from the skin or the height
  DMSmartPtrT<IDMSkin> m_pBtnSkin;
  bool m_bBtnHidden;
  bool m_bCreated;
};

// The framework's combo box ("combobox"): the drop-down shows a DUIListBox
// of text items. Child element "sublistbox" configures the list (its
// "itemheight", colours and <item text="..." data="..."/> children).
class DM_EXPORT DUIComboBox : public DUIComboBoxBase {
  DMDECLARE_CLASS_NAME(DUIComboBoxBase, L"combobox", DMREG_Window)
 public:
  DUIComboBox();
  ~DUIComboBox() override;

  int GetCount() override;
  int GetListBoxHeight() override;
  int GetCurSel() override;
  std::wstring GetLBText(int nIndex) override;
  bool SetCurSel(int nIndex) override;
  bool CreateListBox(DMXmlNode& XmlNode) override;
  DMCode OnDropDown(DMDropWnd* pDropDown) override;
  void OnCloseUp(DMDropWnd* pDropDown, UINT uCode) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  // Items (as DUIListBox); an index of -1 or past the end appends.
  int InsertItem(int nIndex, LPCWSTR lpszText, LPARAM lParam = 0);
  int AddString(LPCWSTR lpszText, LPARAM lParam = 0) { return InsertItem(-1, lpszText, lParam); }
  bool DeleteItem(int nIndex);
  // Removes every item; the selection becomes -1 (without an event).
  void ResetContent();
  LPARAM GetItemData(int nIndex);
  bool SetItemData(int nIndex, LPARAM lParam);
  DUIListBox* GetListBox() const { return m_pListBox.get(); }

 protected:
  DMSmartPtrT<DUIListBox> m_pListBox;
  int m_nSelAtOpen;
};

}  // namespace DM
