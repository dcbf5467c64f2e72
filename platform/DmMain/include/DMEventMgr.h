#pragma once
#include <windows.h>

#include <new>
#include <string>
#include <vector>

#include "DMCode.h"
#include "DMGeometry.h"
#include "DmMainDef.h"
#include "EventGlobal.h"

namespace DM {

class DUIWindow;
class DUIItemPanel;

// Framework event ids. Controls fire events through DUIWindow::DV_FireEvent;
// subscribers of the sender's event manager run first, then the window that
// hosts the control gets it in DMHWnd::DMHandleEvent.
enum DMEventId : UINT {
  DMEVT_CMD = 10000,             // click (button released over itself)
  DMEVT_HOVERCMD = 10001,        // mouse entered a control that has an id or a name
  DMEVT_LEAVECMD = 10002,        // mouse left it
  DMEVT_RCMD = 10003,            // right-button click
  DMEVT_CHECKCHANGING = 10004,   // check box about to change (can be cancelled)
  DMEVT_CHECKCHANGED = 10005,    // check box changed
  DMEVT_RENOTIFY = 14000,        // rich edit notification (EN_CHANGE and others)
  DMEVT_RE_WANTRETURN = 14001,   // rich edit with "bwantreturn": Enter pressed
  DMEVT_SETFOCUS = 15000,        // mouse entered a control, or an edit gained the focus
  DMEVT_KILLFOCUS = 15001,       // mouse left a control, or an edit lost the focus
  DMEVT_LB_SELCHANGING = 16000,  // list box selection about to change
  DMEVT_LB_SELCHANGED = 16001,   // list box selection changed
  DMEVT_LB_GETDISPINFO = 16002,  // list box (with item panels) about to draw an item
  DMEVT_OFEVENT = 17000,         // event of a control inside a list item panel
  DMEVT_CB_SELCHANGE = 18000,    // combo box selection changed
  DMEVT_LC_SELCHANGING = 21000,  // list control selection about to change
  DMEVT_LC_SELCHANGED = 21001,   // list control selection changed
  DMEVT_TAB_SELCHANGING = 22000,  // tab control selection about to change
  DMEVT_TAB_SELCHANGED = 22001,   // tab control selection changed
  DMEVT_SCROLL = 23000,           // scroll position changed
};

// The arguments of one event. Built on the stack by the control that fires
// it, with the sender; the sender's id and name are copied at construction,
// so a handler may rename or even destroy the sender and still read them.
// A derived class answers its id and name (an 8-bit text). m_iHandleCount
// counts the subscribers that answered DM_ECODE_OK; a subscriber that sets
// m_bHandled keeps the event from going on to the host window.
class DM_EXPORT DMEventArgs {
 public:
  explicit DMEventArgs(DUIWindow* pSender);
  virtual ~DMEventArgs();
  DMEventArgs(const DMEventArgs&) = delete;
  DMEventArgs& operator=(const DMEventArgs&) = delete;

  // True while the sender pointer still names a live control.
  virtual bool IsValid();
  virtual UINT GetEventID() = 0;
  virtual LPCSTR GetEventName() = 0;

  DUIWindow* m_pSender;       // may be null for events that have no control
  int m_hSenderWnd;           // the sender's DUIWND (0 without a sender)
  int m_IdFrom;               // the sender's "id" at construction
  std::wstring m_strNameFrom;  // the sender's "name" at construction
  LPCWSTR m_szNameFrom;       // m_strNameFrom.c_str(), for comparisons
  int m_iHandleCount;         // how many subscribers answered DM_ECODE_OK
  bool m_bHandled;            // a handler asks the framework to stop here
};

// Declares an event class's id and name:
//   class DMEventCmdArgs : public DMEventArgs {
//    public: explicit DMEventCmdArgs(DUIWindow* s) : DMEventArgs(s) {}
//    DMEVT_DECLARE(DMEVT_CMD, "DMEVT_CMD")
//   };
#define DMEVT_DECLARE(id, name)                            \
 public:                                                   \
  enum { EventID = (id) };                                 \
  UINT GetEventID() override { return (id); }              \
  LPCSTR GetEventName() override { return name; }

class DM_EXPORT DMEventCmdArgs : public DMEventArgs {
 public:
  explicit DMEventCmdArgs(DUIWindow* pSender) : DMEventArgs(pSender) {}
  DMEVT_DECLARE(DMEVT_CMD, "DMEVT_CMD")
};

class DM_EXPORT DMEventHoverCmdArgs : public DMEventArgs {
 public:
  explicit DMEventHoverCmdArgs(DUIWindow* pSender) : DMEventArgs(pSender) {}
  DMEVT_DECLARE(DMEVT_HOVERCMD, "DMEVT_HOVERCMD")
};

class DM_EXPORT DMEventLeaveCmdArgs : public DMEventArgs {
 public:
  explicit DMEventLeaveCmdArgs(DUIWindow* pSender) : DMEventArgs(pSender) {}
  DMEVT_DECLARE(DMEVT_LEAVECMD, "DMEVT_LEAVECMD")
};

class DM_EXPORT DMEventRCmdArgs : public DMEventArgs {
 public:
  explicit DMEventRCmdArgs(DUIWindow* pSender) : DMEventArgs(pSender) {}
  DMEVT_DECLARE(DMEVT_RCMD, "DMEVT_RCMD")
};

// m_bChecking: the state the box is about to take; m_bCancel: a handler
// keeps the old state.
class DM_EXPORT DMEventCheckChangingCmdArgs : public DMEventArgs {
 public:
  DMEventCheckChangingCmdArgs(DUIWindow* pSender, bool bChecking)
      : DMEventArgs(pSender), m_bChecking(bChecking), m_bCancel(false) {}
  DMEVT_DECLARE(DMEVT_CHECKCHANGING, "DMEVT_CHECKCHANGING")
  bool m_bChecking;
  bool m_bCancel;
};

class DM_EXPORT DMEventCheckChangedCmdArgs : public DMEventArgs {
 public:
  DMEventCheckChangedCmdArgs(DUIWindow* pSender, bool bChecked)
      : DMEventArgs(pSender), m_bChecked(bChecked) {}
  DMEVT_DECLARE(DMEVT_CHECKCHANGED, "DMEVT_CHECKCHANGED")
  bool m_bChecked;
};

// m_iNotify: the notification code (EN_CHANGE 0x0300, ...); m_pData: the
// code's data, or null.
class DM_EXPORT DMEventRENotifyArgs : public DMEventArgs {
 public:
  DMEventRENotifyArgs(DUIWindow* pSender, DWORD iNotify, LPVOID pData = nullptr)
      : DMEventArgs(pSender), m_iNotify(iNotify), m_pData(pData) {}
  DMEVT_DECLARE(DMEVT_RENOTIFY, "DMEVT_RENOTIFY")
  DWORD m_iNotify;
  LPVOID m_pData;
};

class DM_EXPORT DMEventREWantReturnArgs : public DMEventArgs {
 public:
  explicit DMEventREWantReturnArgs(DUIWindow* pSender) : DMEventArgs(pSender) {}
  DMEVT_DECLARE(DMEVT_RE_WANTRETURN, "DMEVT_RE_WANTRETURN")
};

// 15000 / 15001: every control fires them when the mouse enters and leaves
// it; edits fire them as well when they gain and lose the keyboard focus
// (m_bMouse tells which).
class DM_EXPORT DMEventSetFocusArgs : public DMEventArgs {
 public:
  DMEventSetFocusArgs(DUIWindow* pSender, bool bMouse = false)
      : DMEventArgs(pSender), m_bMouse(bMouse) {}
  DMEVT_DECLARE(DMEVT_SETFOCUS, "DMEVT_SETFOCUS")
  bool m_bMouse;
};

class DM_EXPORT DMEventKillFocusArgs : public DMEventArgs {
 public:
  DMEventKillFocusArgs(DUIWindow* pSender, bool bMouse = false)
      : DMEventArgs(pSender), m_bMouse(bMouse) {}
  DMEVT_DECLARE(DMEVT_KILLFOCUS, "DMEVT_KILLFOCUS")
  bool m_bMouse;
};

class DM_EXPORT DMEventLBSelChangingArgs : public DMEventArgs {
 public:
  DMEventLBSelChangingArgs(DUIWindow* pSender, int nNewSel, int nOldSel)
      : DMEventArgs(pSender), m_nNewSel(nNewSel), m_nOldSel(nOldSel), m_bCancel(false) {}
  DMEVT_DECLARE(DMEVT_LB_SELCHANGING, "DMEVT_LB_SELCHANGING")
  int m_nNewSel;
  int m_nOldSel;
  bool m_bCancel;
};

class DM_EXPORT DMEventLBSelChangedArgs : public DMEventArgs {
 public:
  DMEventLBSelChangedArgs(DUIWindow* pSender, int nNewSel, int nOldSel)
      : DMEventArgs(pSender), m_nNewSel(nNewSel), m_nOldSel(nOldSel) {}
  DMEVT_DECLARE(DMEVT_LB_SELCHANGED, "DMEVT_LB_SELCHANGED")
  int m_nNewSel;
  int m_nOldSel;
};

class DM_EXPORT DMEventLBGetDispInfoArgs : public DMEventArgs {
 public:
  DMEventLBGetDispInfoArgs(DUIWindow* pSender, int iItem, DUIWindow* pItem, bool bSel,
                           bool bHover)
      : DMEventArgs(pSender), m_iItem(iItem), m_pItem(pItem), m_bSel(bSel), m_bHover(bHover) {}
  DMEVT_DECLARE(DMEVT_LB_GETDISPINFO, "DMEVT_LB_GETDISPINFO")
  int m_iItem;
  DUIWindow* m_pItem;  // the item's panel
  bool m_bSel;
  bool m_bHover;
};

// An event of a control inside a list item: the list is the sender,
// m_pPanel the item panel, m_pOrgEvt the control's own event.
class DM_EXPORT DMEventOfPanelArgs : public DMEventArgs {
 public:
  DMEventOfPanelArgs(DUIWindow* pList, DUIItemPanel* pPanel, DMEventArgs* pOrgEvt)
      : DMEventArgs(pList), m_pPanel(pPanel), m_pOrgEvt(pOrgEvt) {}
  DMEVT_DECLARE(DMEVT_OFEVENT, "DMEVT_OFEVENT")
  DUIItemPanel* m_pPanel;
  DMEventArgs* m_pOrgEvt;
};

class DM_EXPORT DMEventCBSelChangeArgs : public DMEventArgs {
 public:
  DMEventCBSelChangeArgs(DUIWindow* pSender, int nCurSel)
      : DMEventArgs(pSender), m_nCurSel(nCurSel) {}
  DMEVT_DECLARE(DMEVT_CB_SELCHANGE, "DMEVT_CB_SELCHANGE")
  int m_nCurSel;
};

class DM_EXPORT DMEventLCSelChangingArgs : public DMEventArgs {
 public:
  DMEventLCSelChangingArgs(DUIWindow* pSender, int nNewSel, int nOldSel)
      : DMEventArgs(pSender), m_nNewSel(nNewSel), m_nOldSel(nOldSel), m_bCancel(false) {}
  DMEVT_DECLARE(DMEVT_LC_SELCHANGING, "DMEVT_LC_SELCHANGING")
  int m_nNewSel;
  int m_nOldSel;
  bool m_bCancel;
};

class DM_EXPORT DMEventLCSelChangedArgs : public DMEventArgs {
 public:
  DMEventLCSelChangedArgs(DUIWindow* pSender, int nNewSel, int nOldSel)
      : DMEventArgs(pSender), m_nNewSel(nNewSel), m_nOldSel(nOldSel) {}
  DMEVT_DECLARE(DMEVT_LC_SELCHANGED, "DMEVT_LC_SELCHANGED")
  int m_nNewSel;
  int m_nOldSel;
};

class DM_EXPORT DMEventTabSelChangingArgs : public DMEventArgs {
 public:
  DMEventTabSelChangingArgs(DUIWindow* pSender, int nOldSel, int nNewSel)
      : DMEventArgs(pSender), m_nOldSel(nOldSel), m_nNewSel(nNewSel), m_bCancel(false) {}
  DMEVT_DECLARE(DMEVT_TAB_SELCHANGING, "DMEVT_TAB_SELCHANGING")
  int m_nOldSel;
  int m_nNewSel;
  bool m_bCancel;
};

class DM_EXPORT DMEventTabSelChangedArgs : public DMEventArgs {
 public:
  DMEventTabSelChangedArgs(DUIWindow* pSender, int nOldSel, int nNewSel)
      : DMEventArgs(pSender), m_nOldSel(nOldSel), m_nNewSel(nNewSel) {}
  DMEVT_DECLARE(DMEVT_TAB_SELCHANGED, "DMEVT_TAB_SELCHANGED")
  int m_nOldSel;
  int m_nNewSel;
};

class DM_EXPORT DMEventScrollArgs : public DMEventArgs {
 public:
  DMEventScrollArgs(DUIWindow* pSender, bool bVert, int nPos)
      : DMEventArgs(pSender), m_bVert(bVert), m_nPos(nPos) {}
  DMEVT_DECLARE(DMEVT_SCROLL, "DMEVT_SCROLL")
  bool m_bVert;
  int m_nPos;
};

// A subscriber of control events. The event manager keeps its own copy
// (Clone); Equal tells two subscribers apart for UnSubscribeEvent.
class DM_EXPORT DMSlotFunctorBase {
 public:
  virtual ~DMSlotFunctorBase();
  virtual DMCode Run(DMEventArgs* pEvt) = 0;
  virtual DMSlotFunctorBase* Clone() const = 0;
  virtual bool Equal(const DMSlotFunctorBase& other) const = 0;
  // The object the slot calls into, as it was given (UnSubscribeEventIfThis
  // matches on it).
  virtual const void* GetOwner() const = 0;
  // The most-derived object the owner is part of, taken when the slot was
  // made, so that a removal through another base finds the slot; null for
  // slots without an owner.
  virtual const void* GetOwnerKey() const { return GetOwner(); }
};

// DMCode Owner::OnX(DM::DMEventArgs* pEvt)
//   pBtn->GetEventMgrPtr()->SubscribeEvent(DM::DMEventCmdArgs::EventID,
//       DM::DMMemberFunctionSlot<KvMainWnd>(&KvMainWnd::OnClose, this));
template <class T>
class DMMemberFunctionSlot : public DMSlotFunctorBase {
 public:
  typedef DMCode (T::*MemberFunctionType)(DMEventArgs*);
  DMMemberFunctionSlot(MemberFunctionType func, T* obj)
      : m_function(func), m_object(obj), m_key(kvbase_detail::EventOwnerKey(obj)) {}
  DMCode Run(DMEventArgs* pEvt) override {
    return (m_object && m_function) ? (m_object->*m_function)(pEvt) : DM_ECODE_FAIL;
  }
  DMSlotFunctorBase* Clone() const override {
    DMMemberFunctionSlot<T>* copy = new (std::nothrow) DMMemberFunctionSlot<T>(m_function, m_object);
    if (copy) copy->m_key = m_key;  // the key of the object as it was when subscribed
    return copy;
  }
  bool Equal(const DMSlotFunctorBase& other) const override {
    const DMMemberFunctionSlot<T>* o = dynamic_cast<const DMMemberFunctionSlot<T>*>(&other);
    return o && o->m_function == m_function && o->m_object == m_object;
  }
  const void* GetOwner() const override { return m_object; }
  const void* GetOwnerKey() const override { return m_key; }

 private:
  MemberFunctionType m_function;
  T* m_object;
  const void* m_key;
};

// A free function: DMCode Fn(DMEventArgs*).
class DM_EXPORT DMFreeFunctionSlot : public DMSlotFunctorBase {
 public:
  typedef DMCode (*FunctionType)(DMEventArgs*);
  explicit DMFreeFunctionSlot(FunctionType func) : m_function(func) {}
  DMCode Run(DMEventArgs* pEvt) override;
  DMSlotFunctorBase* Clone() const override;
  bool Equal(const DMSlotFunctorBase& other) const override;
  const void* GetOwner() const override;

 private:
  FunctionType m_function;
};

template <class T>
DMMemberFunctionSlot<T> Subscriber(DMCode (T::*func)(DMEventArgs*), T* obj) {
  return DMMemberFunctionSlot<T>(func, obj);
}

// The subscribers of one control, by event id.
//
// SubscribeEvent keeps a copy of the slot; subscribing the same slot to the
// same id twice is refused (false). FireEvent runs the subscribers of the
// event's id in subscription order; a subscriber may subscribe or
// unsubscribe (itself or others) while it runs: removed slots that have not
// run yet are skipped, added ones run from the next fire on. It answers
// true when at least one subscriber answered DM_ECODE_OK (m_iHandleCount
// counts them).
//
// UI thread only (like the control that owns it).
class DM_EXPORT DMEventMgr {
 public:
  DMEventMgr();
  ~DMEventMgr();
  DMEventMgr(const DMEventMgr&) = delete;
  DMEventMgr& operator=(const DMEventMgr&) = delete;

  bool SubscribeEvent(UINT eventId, const DMSlotFunctorBase& slot);
  bool UnSubscribeEvent(UINT eventId, const DMSlotFunctorBase& slot);
  // Removes every slot whose owner is owner, whatever the id; the count.
  // The owner matches through any of its bases: by the address it was given
  // or by the most-derived object it is part of.
  template <class T>
  int UnSubscribeEventIfThis(T* owner) {
    return UnSubscribeOwner(owner, kvbase_detail::EventOwnerKey(owner));
  }
  int UnSubscribeOwner(const void* owner, const void* key);
  void UnSubscribeAll();
  bool IsSubscribed(UINT eventId) const;
  size_t GetSubscriberCount(UINT eventId) const;

  bool FireEvent(DMEventArgs& evt);

  // While muted, FireEvent runs nothing (and the control does not pass the
  // event on to its window either).
  void SetMuted(bool bMuted) { m_bMuted = bMuted; }
  bool IsMuted() const { return m_bMuted; }

 private:
  struct Entry {
    UINT id;
    DMSlotFunctorBase* slot;
    bool removed;
  };
  void Compact();

  std::vector<Entry> m_entries;
  int m_firing = 0;
  bool m_bMuted = false;
};

}  // namespace DM
