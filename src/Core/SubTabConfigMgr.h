#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Bundle.h"
#include "DMXmlDocument.h"
#include "EventGlobal.h"
#include "HttpFile.h"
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
// the icon folder ("subTab\" under the data root, made by Init).
//
// Icons. A newer list's missing icons are downloaded into the icon folder,
// one download per icon address. The file names never come from the
// address: they are the hall's cache-file names (CacheFileName.h), so an
// address ending in "..\x.dll" still lands inside "subTab\", and a tab's
// skin is "subtab_" followed by that name. When the last download has
// succeeded the list comes into force and "GSEVT_SUBTABCONFIGUPDATED" is
// fired once. A failed download keeps that list out of force until the next
// start (its version was checked and is not checked again), with a log line.
// Uninit stops and frees every pending download.
//
// The tab manager asks for the items as UTF-8 XML text: root "Root", one
// "item" element per tab with "commit", "webopentype", "tags", "itemskin",
// "itemsize", "bshowscroll", "bdisablescriptwarn", "url" and "index". The
// values come from a downloaded file, so each is XML-escaped: a quote or
// "<" in a name or URL can't add attributes or elements.
//
// Marks. UpdateFlags puts an 11x9 "hot" or "new" mark (layouts
// "subtab_flag_hot", "subtab_flag_new") into the top right corner of every
// flagged tab, named "subtab_flag_<index>", and first removes every mark it
// placed before, whatever the number of tabs. A mark goes over the tab that
// shows its item: a login-only tab a guest does not have moves the marks
// after it one tab to the left.
//
// A newer list announced by the remote configuration refresh that can't be
// used (not newer, icons still coming) leaves the list in force as it is:
// falling back to the built-in list would pair it with the newer version
// and its icon skins.
//
// UI thread only, but for OnCompleted (a download thread), which only hands
// the download's serial number and result to the UI thread. The one
// process-wide object lives until the process ends.
class KV_EXPORT SubTabConfigMgr : public HttpFile::Callback {
 public:
  static SubTabConfigMgr* GetInstance();

  // Icon folder, event connections, versions, edition id, and the choice
  // between the configuration folder's list and the built-in one. True.
  bool Init();
  // Removes the event connections, stops and frees every pending icon
  // download and clears the failed-download flag.
  void Uninit();

  // Loads the list in force, keeps its items and home tag, and writes the
  // item text (login-only items only while a user is logged in; every item
  // keeps its index in the full list).
  void BuildItemsXml(std::string& out);
  // The same text with the login-only items of the kept list only; out is
  // left untouched when the list is empty.
  void BuildLoginOnlyItemsXml(std::string& out);
  // Removes the marks placed before and marks the hot and new tabs.
  void UpdateFlags(KvTabCtrl* strip);

  std::wstring GetHomeTag() const { return m_strHomeTag; }
  int FindIndexByUrlTicketTag(const std::wstring& tag) const;
  // Valid until the next BuildItemsXml; null when none.
  const SubTabItem* FindItemByUrlTicketTag(const std::wstring& tag) const;
  // Outputs unchanged for an index outside the list.
  void GetItemTagsAndName(int index, std::wstring& tags, std::wstring& name) const;

  bool slotConfigUpdated(EventSender* sender, Bundle& data);
  // A download's end on the UI thread: "httpfile" its serial number,
  // "code" its result.
  bool slotHttpFileReturn(EventSender* sender, Bundle& data);

  // Download thread: hands the end to the UI thread.
  void OnCompleted(const HttpFile& download, int result) override;

  // State, for tests and log lines.
  bool IsUsingConfigFolderList() const { return m_bUseAppDataConfig; }
  int64_t GetCurrentVersion() const { return m_llCurVersion; }
  const std::vector<SubTabItem>& GetItems() const { return m_items; }
  const std::wstring& GetIconFolder() const { return m_strIconFolder; }
  size_t GetPendingDownloadCount() const { return m_downloads.size(); }
  bool HasIconDownloadFailed() const { return m_bIconDownloadFailed; }
  // Where an icon address is stored: the icon folder and the address's
  // cache-file name; empty for an empty address.
  std::wstring IconPathOf(const std::wstring& icoUrl) const;
  // The skin of a tab of a newer list: "subtab_" and the icon's cache-file
  // name ("subtab_" alone without an icon).
  static std::wstring IconSkinOf(const std::wstring& icoUrl);

  // The items of a loaded list for an edition (exposed for tests).
  static std::vector<SubTabItem> ParseConfig(const DM::DMXmlDocument& doc,
                                             const std::wstring& oemId);
  // The name an icon address is stored under (the cache-file name), empty
  // when the address holds no "/" or ends with it.
  static std::wstring FileNameFromUrl(const std::wstring& url);

 private:
  SubTabConfigMgr() = default;

  bool IsAppDataConfigUsable();
  bool LoadBuiltIn(DM::DMXmlDocument& doc);
  void AppendItem(std::wstring& text, const SubTabItem& item, int index) const;
  // Registers the icon as a skin when its file is there; true when it is.
  bool RegisterIcon(const std::wstring& icoUrl);
  void StartIconDownload(const std::wstring& icoUrl);
  void OnIconFetched(const std::wstring& icoUrl);
  void StopDownloads();

  // Icon address -> its download; UI thread only.
  std::map<std::wstring, std::unique_ptr<HttpFile>> m_downloads;
  bool m_bIconDownloadFailed = false;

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
