#pragma once
#include <string>

#include "DMRefNum.h"
#include "DMSmartPtrT.h"
#include "DMXmlNode.h"
#include "KvExport.h"

class KvTabCtrl;
class KvTabPage;
class KvContain;

// The data records of one tab, built from the XML element of the request
// that opened it (a "Game" or "Page" message element, or a sub-tab item).
//
// They are the tab's working copy of that element: plain reference-counted
// holders with public fields that callers read and write directly. A new
// record starts with one reference (DM::DMRefNum); holders keep it through
// DM::DMSmartPtrT and adopt a fresh `new` with Attach().
//
// Reading an element: every field starts empty (empty string, 0, false). An
// absent attribute reads as empty; an invalid element leaves every string and
// number empty but still yields the whole chain KvTabInfo -> KvWebData ->
// GameWebData and PageWebData, so readers never meet a missing sub-record.
// Attribute names are the upper-case keys of KvXmlKeys.h ("URL", "TAGS", ...).
//
// UI thread only; the records carry no lock (the tab manager's lock guards
// its maps, not the records).

// The game fields of the request. All strings, each from the attribute of
// the same name.
class KV_EXPORT GameWebData : public DM::DMRefNum {
 public:
  explicit GameWebData(const DM::DMXmlNode& node);
  ~GameWebData() override;
  GameWebData(const GameWebData&) = delete;
  GameWebData& operator=(const GameWebData&) = delete;

  std::wstring m_strUrl;       // "URL": address of the game page
  std::wstring m_strGameId;    // "GAMEID"
  std::wstring m_strServerId;  // "SERVERID"
  std::wstring m_strPassport;  // "PASSPORT": the account the game is played with
  std::wstring m_strAlias;     // "ALIAS": display alias of that account
  std::wstring m_strRef;       // "REF": referrer code of the click
  std::wstring m_strRefDesc;   // "REFDESC": description of that referrer
  std::wstring m_strFrom;      // "FROM": origin, e.g. "from_subaccount"
};

// The page fields of the request.
class KV_EXPORT PageWebData : public DM::DMRefNum {
 public:
  explicit PageWebData(const DM::DMXmlNode& node);
  ~PageWebData() override;
  PageWebData(const PageWebData&) = delete;
  PageWebData& operator=(const PageWebData&) = delete;

  std::wstring m_strUrl;  // "URL": address of the page
};

// What a tab shows. Both sub-records always exist, whatever ISGAME says, and
// both come from the same element (so their URLs are equal); readers choose
// by m_bIsGame.
class KV_EXPORT KvWebData : public DM::DMRefNum {
 public:
  explicit KvWebData(const DM::DMXmlNode& node);
  // Releases the page record, then the game record.
  ~KvWebData() override;
  KvWebData(const KvWebData&) = delete;
  KvWebData& operator=(const KvWebData&) = delete;

  int m_iWebOpenType = 0;                     // "WEBOPENTYPE", kept for the tab's owners
  DM::DMSmartPtrT<GameWebData> m_pGameData;  // never empty
  DM::DMSmartPtrT<PageWebData> m_pPageData;  // never empty
  bool m_bIsGame = false;                     // "ISGAME" read as a number is non-zero
  // "TAGS" in the requester's letter case. Lookups lower-case both sides;
  // the tab manager's keys are lower-cased, this copy is not.
  std::wstring m_strTags;
};

// The data of one tab. The three window pointers are observers: the record
// never calls through them, and the tab manager drops its reference when the
// tab is deleted.
class KV_EXPORT KvTabInfo : public DM::DMRefNum {
 public:
  KvTabInfo(const DM::DMXmlNode& node, KvTabCtrl* pTabCtrl, KvTabPage* pTabPage, KvContain* pContain);
  // Releases the web data.
  ~KvTabInfo() override;
  KvTabInfo(const KvTabInfo&) = delete;
  KvTabInfo& operator=(const KvTabInfo&) = delete;

  DM::DMSmartPtrT<KvWebData> m_pWebData;  // never empty
  KvTabCtrl* m_pTabCtrl = nullptr;        // the strip holding the tab
  KvTabPage* m_pTabPage = nullptr;        // the strip's item of the tab
  KvContain* m_pContain = nullptr;        // the tab's page proxy
  // "TITLE": the fixed title; empty when the tab takes the page's title.
  std::wstring m_strTitle;
};
