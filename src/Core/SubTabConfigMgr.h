#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Bundle.h"
#include "DMXmlDocument.h"
#include "EventGlobal.h"
#include "KvExport.h"

class KvTabCtrl;

// One sub tab, read from one "tab" element of the sub-tab list.
struct SubTabItem {
  std::wstring id;
  std::wstring name;
  std::wstring tags;
  std::wstring urlTicketTag;
  std::wstring itemSkin;  // computed while the item text is built; empty in the kept list
  std::wstring icoUrl;
  std::wstring url;
  int webopentype = 0;
  int width = 0;
  bool hot = false;
  bool isNew = false;
  // Tags "rwzx" exactly: the tab is shown only to a logged-in user.
  bool loginOnly = false;
};

// The sub-tab configuration: which tabs the home tab's strip shows, in
// which order, per edition ("-oemid"). The built-in copy is the layout
// resource "subtab"; a newer copy, "subtab.xml" in the configuration folder,
// may come with the remote configuration refresh and is in force only when
// its "ver" is higher than the one in force and every icon it names is in
// the icon folder ("subTab\" under the data root).
//
// The tab manager asks for the items as UTF-8 XML text: root "Root", one
// "item" element per tab with "commit", "webopentype", "tags", "itemskin",
// "itemsize", "bshowscroll", "bdisablescriptwarn", "url" and "index". The
// values come from a downloaded file, so each is XML-escaped: a quote or
// "<" in a name or URL can't add attributes or elements.
//
// Not built yet: the icon downloads (a newer list that names an icon that
// is not on disk stays out of force, with a log line) and the "hot"/"new"
// flag images (UpdateFlags only removes stale ones).
//
// UI thread only; the one process-wide object lives until the process ends.
class KV_EXPORT SubTabConfigMgr {
 public:
  static SubTabConfigMgr* GetInstance();

  // Icon folder, event connections, versions, edition id, and the choice
  // between the configuration folder's list and the built-in one. True.
  bool Init();
  // Removes the event connections.
  void Uninit();

  // Loads the list in force, keeps its items and home tag, and writes the
  // item text (login-only items only while a user is logged in; every item
  // keeps its index in the full list).
  void BuildItemsXml(std::string& out);
  // The same text with the login-only items of the kept list only; out is
  // left untouched when the list is empty.
  void BuildLoginOnlyItemsXml(std::string& out);
  void UpdateFlags(KvTabCtrl* strip);

  std::wstring GetHomeTag() const { return m_strHomeTag; }
  int FindIndexByUrlTicketTag(const std::wstring& tag) const;
  // Valid until the next BuildItemsXml; null when none.
  const SubTabItem* FindItemByUrlTicketTag(const std::wstring& tag) const;
  // Outputs unchanged for an index outside the list.
  void GetItemTagsAndName(int index, std::wstring& tags, std::wstring& name) const;

  bool slotConfigUpdated(EventSender* sender, Bundle& data);

  // State, for tests and log lines.
  bool IsUsingConfigFolderList() const { return m_bUseAppDataConfig; }
  int64_t GetCurrentVersion() const { return m_llCurVersion; }
  const std::vector<SubTabItem>& GetItems() const { return m_items; }

  // The items of a loaded list for an edition (exposed for tests).
  static std::vector<SubTabItem> ParseConfig(const DM::DMXmlDocument& doc,
                                             const std::wstring& oemId);
  // The text after the last "/", empty when there is none.
  static std::wstring FileNameFromUrl(const std::wstring& url);

 private:
  SubTabConfigMgr() = default;

  bool IsAppDataConfigUsable();
  bool LoadBuiltIn(DM::DMXmlDocument& doc);
  void AppendItem(std::wstring& text, const SubTabItem& item, int index) const;

  std::vector<SubTabItem> m_items;
  std::wstring m_strIconFolder;
  int64_t m_llCurVersion = 0;
  int64_t m_llResVersion = 0;
  int64_t m_llLastAppDataVersion = 0;
  bool m_bUseAppDataConfig = false;
  std::wstring m_strOemId;
  std::wstring m_strHomeTag;
  bool m_bInit = false;
};
