/*
 * Chooses between a built-in list of tabs and a newer downloaded one, fetches the icons the newer
 * list needs, and turns the list in force into item XML and corner marks. Init comes first because
 * it sets the icon folder, versions and edition id that the later steps read. A newer list comes
 * into force at once when its icons are on disk, otherwise when the last pending download reports
 * success. BuildItemsXml then fills m_items, which the login-only text, the marks and the lookups
 * work from, so these see nothing until it has run.
 */
#include "SubTabConfigMgr.h"

#include <map>

#include "CacheFileName.h"
#include "DMApp.h"
#include "DMHelper.h"
#include "DMLogDispatch.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvTabCtrl.h"
#include "KvTabTemplate.h"
#include "KvUtils.h"
#include "LoginUserInfo.h"
#include "QnPath.h"

namespace {

// Compared with the whole tags text in ParseItem, so a value that merely contains it does not make
// a tab login-only.
constexpr const wchar_t* kLoginOnlyTag = L"rwzx";
constexpr const wchar_t* kFlagPrefix = L"subtab_flag_";
constexpr const char* kHttpFileReturn = "evt_subtabconfigmgr_httpfile_return";

SubTabItem ParseItem(const DM::DMXmlNode& tab) {
  SubTabItem item;
  item.id = XmlAttrText(tab, L"id");
  item.name = XmlAttrText(tab, L"name");
  item.tags = XmlAttrText(tab, L"tags");
  item.urlTicketTag = XmlAttrText(tab, L"urlTicketTag");
  item.icoUrl = XmlAttrText(tab, L"icoUrl");
  item.url = XmlAttrText(tab, L"url");
  item.webopentype = tab.AttributeInt(L"webopentype", 0);
  item.width = tab.AttributeInt(L"width", 0);
  item.hot = tab.AttributeInt(L"hot", 0) != 0;
  item.isNew = tab.AttributeInt(L"new", 0) != 0;
  item.loginOnly = item.tags == kLoginOnlyTag;
  return item;
}

// A directory of that name counts as absent, so it can't pass for a stored icon or list.
bool FileExists(const std::wstring& path) {
  const DWORD attr = GetFileAttributesW(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

// An address for a log line: without its query and fragment.
std::wstring UrlForLog(const std::wstring& url) {
  // Without "?" or "#" the search gives npos and substr keeps the whole text; "host/a.png?k=1#x"
  // becomes "host/a.png".
  return TextForLog(url.substr(0, url.find_first_of(L"?#")));
}

// Empty when the main object is not there yet; ParseConfig then takes the "default" edition.
// GetParam does not fold case, so the name must be written in lower case, as SetParam stores it.
std::wstring OemIdFromStart() {
  KvMain* facade = KvMain::getSingletonPtr();
  KvMainImpl* impl = facade ? facade->GetImpl() : nullptr;
  return impl ? impl->m_startParams.GetParam(L"-oemid") : std::wstring();
}

}  // namespace

SubTabConfigMgr* SubTabConfigMgr::GetInstance() {
  // Kept until the process ends: the tab manager may ask during shut-down.
  static SubTabConfigMgr* instance = new SubTabConfigMgr();
  return instance;
}

bool SubTabConfigMgr::Init() {
  m_strIconFolder = KVBASE::QnPath::getTzGameAppDataPathEx(L"subTab\\");
  if (!m_strIconFolder.empty() && !KVBASE::QnDirectory::CheckDirectoryExist(m_strIconFolder) &&
      !KVBASE::QnDirectory::CreateAllDirectory(m_strIconFolder.c_str())) {
    DMLOG(4, L"[subtab] can't make the icon folder %s", m_strIconFolder.c_str());
  }
  // Guards the connections alone: a second Init without Uninit does not connect the slots twice,
  // while the versions and the choice of list below are worked out again.
  if (!m_bInit) {
    EventGlobal::connectUiEvent(kHttpFileReturn, this, &SubTabConfigMgr::slotHttpFileReturn);
    EventGlobal::connectUiEvent("GSEVT_CONFIGFILEUPDATED", this,
                                &SubTabConfigMgr::slotConfigUpdated);
    m_bInit = true;
  }
  DM::DMXmlDocument res;
  // A built-in list that can't be loaded counts as version 0, so a downloaded list with a positive
  // version can still win.
  m_llResVersion = LoadBuiltIn(res) ? res.Root(L"root").AttributeInt64(L"ver", 0) : 0;
  m_strOemId = OemIdFromStart();
  // Must be set before IsAppDataConfigUsable, which compares the file's version with it. The
  // edition id above is needed there too, to know whose icons to check.
  m_llCurVersion = m_llResVersion;
  m_bUseAppDataConfig = IsAppDataConfigUsable();
  if (m_bUseAppDataConfig) {
    m_llCurVersion = m_llLastAppDataVersion;
    DMLOG(2, L"[subtab] use appdata config");
  } else {
    DMLOG(2, L"[subtab] use res config");
  }
  return true;
}

void SubTabConfigMgr::Uninit() {
  // Disconnecting comes before StopDownloads, so a completion that ends meanwhile has no slot here
  // to reach.
  EventGlobal::removeEventIfThis(this);
  StopDownloads();
  m_bIconDownloadFailed = false;
  m_bInit = false;
}

void SubTabConfigMgr::StopDownloads() {
  // Taken out first: deleting a download waits for a completion that is
  // running, and that completion only fires an event nobody hears any more.
  std::map<std::wstring, std::unique_ptr<HttpFile>> pending;
  pending.swap(m_downloads);
  pending.clear();
}

bool SubTabConfigMgr::LoadBuiltIn(DM::DMXmlDocument& doc) {
  return g_pDMApp != nullptr &&
         g_pDMApp->InitDMXmlDocument(doc, L"layout", L"subtab") == DM::DM_ECODE_OK;
}

// More than a test: it records the version, registers icons that are present and starts downloads
// for the others. False therefore means either rejected or still waiting for icons. With version 5
// in force and a file of version 7 lacking two icons, it notes 7, starts two downloads and returns
// false; OnIconFetched brings 7 into force later.
bool SubTabConfigMgr::IsAppDataConfigUsable() {
  const std::wstring path = KVBASE::QnPath::getTzGameConfigPathEx(L"subtab.xml");
  if (path.empty() || !FileExists(path)) {
    DMLOG(2, L"[subtab] appdata subtab.xml not exist");
    return false;
  }
  DM::DMXmlDocument doc;
  if (!doc.LoadFromFile(path.c_str())) {
    DMLOG(2, L"[subtab] LoadFromFile fail");
    return false;
  }
  const int64_t version = doc.Root(L"root").AttributeInt64(L"ver", 0);
  if (version <= m_llCurVersion) {
    DMLOG(2, L"[subtab] appdata_version not bigger than current_version.");
    return false;
  }
  // A version that was examined before is not examined again, so a repeated announcement does not
  // restart its downloads.
  if (version <= m_llLastAppDataVersion) {
    DMLOG(2, L"[subtab] appdata_version not bigger than last appdata_version.");
    return false;
  }
  // Stored before the downloads start because OnIconFetched later copies it into m_llCurVersion.
  m_llLastAppDataVersion = version;
  // ParseConfig returns the tabs of this edition, so icons used by other editions alone neither
  // get fetched nor hold the list back.
  for (const SubTabItem& item : ParseConfig(doc, m_strOemId)) {
    // A tab without a usable icon address has nothing to fetch and must not block the list.
    if (FileNameFromUrl(item.icoUrl).empty()) continue;
    // When two tabs share a missing icon, the second finds the pending entry and starts no second
    // download.
    if (!RegisterIcon(item.icoUrl) && m_downloads.find(item.icoUrl) == m_downloads.end()) {
      StartIconDownload(item.icoUrl);
    }
  }
  // Downloads still pending from an earlier list count here as well.
  return m_downloads.empty();
}

std::wstring SubTabConfigMgr::IconPathOf(const std::wstring& icoUrl) const {
  return MakeCacheFilePath(m_strIconFolder, icoUrl);
}

// The prefix matches the one RegisterIcon passes to RegPngSkin; change both together, or the item
// text names skins that were not registered.
std::wstring SubTabConfigMgr::IconSkinOf(const std::wstring& icoUrl) {
  return L"subtab_" + FileNameFromUrl(icoUrl);
}

// The result tells whether the file exists, not whether it is a picture. An unreadable picture is
// logged and still counts as present, so it causes no new download and does not hold the list
// back.
bool SubTabConfigMgr::RegisterIcon(const std::wstring& icoUrl) {
  const std::wstring icon = IconPathOf(icoUrl);
  if (icon.empty() || !FileExists(icon)) return false;
  if (DM::DMHelper::RegPngSkin(icon.c_str(), L"subtab_", 3).empty()) {
    DMLOG(4, L"[subtab] icon %s is no picture", FileNameFromUrl(icoUrl).c_str());
  }
  return true;
}

void SubTabConfigMgr::StartIconDownload(const std::wstring& icoUrl) {
  const std::string url = KVBASE::w2a(icoUrl, KVBASE::kCodePageUtf8);
  const std::string path = KVBASE::w2a(IconPathOf(icoUrl), KVBASE::kCodePageUtf8);
  DMLOG(2, L"[httpfile]%s", UrlForLog(icoUrl).c_str());
  // OnCompleted only fires an event that reaches the UI thread after this
  // insertion, so no lock is needed.
  m_downloads[icoUrl].reset(new HttpFile(url.c_str(), path.c_str(), this, 0));
}

// Passes the serial number and not a pointer, because the download may have been freed by the time
// the UI thread handles the event.
void SubTabConfigMgr::OnCompleted(const HttpFile& download, int result) {
  DMLOG(2, L"[httpfile] ret");
  Bundle data;
  data.putInt(L"httpfile", static_cast<int>(download.GetSerial()));
  data.putInt(L"code", result);
  EventGlobal::fireEvent(kHttpFileReturn, &data);
}

bool SubTabConfigMgr::slotHttpFileReturn(EventSender* sender, Bundle& data) {
  (void)sender;
  // Undoes the cast to int made in OnCompleted; the two casts belong together.
  const unsigned serial = static_cast<unsigned>(data.getInt(L"httpfile", 0));
  auto entry = m_downloads.begin();
  while (entry != m_downloads.end() && entry->second->GetSerial() != serial) ++entry;
  if (entry == m_downloads.end()) return true;  // no longer pending (Uninit)
  // Copied because erasing the entry destroys the key.
  const std::wstring icoUrl = entry->first;
  // Taken out of the map before OnIconFetched runs, so that an empty map there means this was the
  // last one. The object itself lives until this method returns.
  std::unique_ptr<HttpFile> download = std::move(entry->second);
  m_downloads.erase(entry);
  const int code = data.getInt(L"code", 0);
  if (code == 0) {
    OnIconFetched(icoUrl);
  } else {
    DMLOG(2, L"[subtab] download icon fail");
    DMLOG(4, L"[subtab] icon %s: download result %d; the newer list stays out until the next start",
          UrlForLog(icoUrl).c_str(), code);
    // Stays set when later icons succeed, which keeps an incomplete list from coming into force.
    m_bIconDownloadFailed = true;
  }
  return true;
}

void SubTabConfigMgr::OnIconFetched(const std::wstring& icoUrl) {
  if (!FileNameFromUrl(icoUrl).empty()) RegisterIcon(icoUrl);
  // With three icons pending, the first two successes return here and the third goes on. If one of
  // the three failed, the last success returns here too.
  if (!m_downloads.empty() || m_bIconDownloadFailed) return;
  DMLOG(2, L"[subtab] icon all downloaded. fire event GSEVT_SUBTABCONFIGUPDATED");
  // Version and source are switched before the event is fired, so a listener that rebuilds the
  // items gets the new list with matching skins.
  m_llCurVersion = m_llLastAppDataVersion;
  m_bUseAppDataConfig = true;
  EventGlobal::fireEvent("GSEVT_SUBTABCONFIGUPDATED");
}

// Joins two parts of the document: each "Oem" element gives an ordered list of tab ids, and "tabs"
// gives the definitions. If the edition lists 3 and 1 while only 1 and 2 are defined, the result
// is a bare item with id 3, then the full item 1; 2 is left out.
std::vector<SubTabItem> SubTabConfigMgr::ParseConfig(const DM::DMXmlDocument& doc,
                                                     const std::wstring& oemId) {
  std::vector<SubTabItem> result;
  DM::DMXmlNode root = doc.Root(L"root");
  if (!root.IsValid()) return result;
  std::map<std::wstring, std::vector<std::wstring>> editions;
  for (DM::DMXmlNode oem = root.FirstChild(L"Oem"); oem.IsValid(); oem = oem.NextSibling(L"Oem")) {
    std::vector<std::wstring> ids;
    for (DM::DMXmlNode tab = oem.FirstChild(L"tab"); tab.IsValid(); tab = tab.NextSibling(L"tab")) {
      ids.push_back(XmlAttrText(tab, L"id"));
    }
    // When an edition id occurs twice, the later element replaces the earlier one; the definitions
    // below behave the same way.
    editions[XmlAttrText(oem, L"id")] = ids;
  }
  auto chosen = editions.find(oemId);
  // An unknown edition falls back to "default"; if that is missing too, the result is empty.
  if (oemId.empty() || chosen == editions.end()) chosen = editions.find(L"default");
  if (chosen == editions.end()) return result;
  std::map<std::wstring, SubTabItem> defs;
  DM::DMXmlNode tabs = root.FirstChild(L"tabs");
  for (DM::DMXmlNode tab = tabs.FirstChild(L"tab"); tab.IsValid(); tab = tab.NextSibling(L"tab")) {
    SubTabItem item = ParseItem(tab);
    defs[item.id] = item;
  }
  for (const std::wstring& id : chosen->second) {
    auto def = defs.find(id);
    if (def != defs.end()) {
      result.push_back(def->second);
    } else {
      // An undefined id keeps its place, so the positions of the items after it do not shift.
      SubTabItem empty;
      empty.id = id;
      result.push_back(empty);
    }
  }
  return result;
}

std::wstring SubTabConfigMgr::FileNameFromUrl(const std::wstring& url) {
  const size_t slash = url.rfind(L'/');
  if (slash == std::wstring::npos || slash + 1 >= url.size()) return std::wstring();
  // Never the address's own last step, which a downloaded list chooses.
  return MakeCacheFileName(url);
}

void SubTabConfigMgr::AppendItem(std::wstring& text, const SubTabItem& item, int index) const {
  // Equal versions mean the built-in list is in force, since a downloaded one must be strictly
  // newer. Built-in skins go by tab id, downloaded ones by icon file name.
  const std::wstring skin =
      m_llCurVersion == m_llResVersion ? L"subtab_" + item.id : IconSkinOf(item.icoUrl);
  // The layout of the line is the configuration's own; every text value is
  // escaped, numbers are written by us.
  text += L"<item commit=\"" + KvTabTemplate::EscapeXml(item.name) + L"\"    webopentype=\"" +
          std::to_wstring(item.webopentype) + L"\"  tags=\"" + KvTabTemplate::EscapeXml(item.tags) +
          L"\" itemskin=\"" + KvTabTemplate::EscapeXml(skin) + L"\"  itemsize=\"" +
          std::to_wstring(item.width) +
          L",40\" bshowscroll=\"1\" bdisablescriptwarn=\"1\" url=\"" +
          KvTabTemplate::EscapeXml(item.url) + L"\" index=\"" + std::to_wstring(index) + L"\" />";
}

// If the list can't be loaded, the text is an empty Root element and the kept items and home tag
// are cleared.
void SubTabConfigMgr::BuildItemsXml(std::string& out) {
  DM::DMXmlDocument doc;
  bool loaded = false;
  if (m_bUseAppDataConfig) {
    const std::wstring path = KVBASE::QnPath::getTzGameConfigPathEx(L"subtab.xml");
    loaded = !path.empty() && doc.LoadFromFile(path.c_str());
  } else {
    loaded = LoadBuiltIn(doc);
  }
  std::vector<SubTabItem> items;
  if (loaded) items = ParseConfig(doc, m_strOemId);
  m_strHomeTag.clear();
  const bool logged_in = LoginUserInfo::GetInstance()->IsLogined();
  std::wstring text = L"<Root>";
  int index = 0;
  for (const SubTabItem& item : items) {
    // The first non-empty tags value wins, even if its tab is hidden from a guest.
    if (m_strHomeTag.empty()) m_strHomeTag = item.tags;
    if (logged_in || !item.loginOnly) AppendItem(text, item, index);
    // Counts hidden items as well: for A, login-only B and C, a guest gets A with index 0 and C
    // with index 2.
    ++index;
  }
  text += L"</Root>";
  out = KVBASE::w2a(text, KVBASE::kCodePageUtf8);
  m_items = items;
}

void SubTabConfigMgr::BuildLoginOnlyItemsXml(std::string& out) {
  if (m_items.empty()) return;
  std::wstring text = L"<Root>";
  int index = 0;
  for (const SubTabItem& item : m_items) {
    if (item.loginOnly) AppendItem(text, item, index);
    // Advances for skipped items too, so the numbers agree with those from BuildItemsXml.
    ++index;
  }
  text += L"</Root>";
  out = KVBASE::w2a(text, KVBASE::kCodePageUtf8);
}

void SubTabConfigMgr::UpdateFlags(KvTabCtrl* strip) {
  if (strip == nullptr) return;
  // Every mark goes, however many tabs the last list had.
  const size_t prefix = wcslen(kFlagPrefix);
  // Runs backwards because destroying a child moves the ones after it down.
  for (int i = strip->DM_GetChildCount(); i-- > 0;) {
    DM::DUIWindow* child = strip->DM_GetChild(i);
    if (child && wcsncmp(child->GetName(), kFlagPrefix, prefix) == 0) strip->DM_DestroyChildWnd(child);
  }
  // The strip holds the login-only tabs only while a user is logged in, so
  // the tab under item i is found by counting the items it shows.
  const bool logged_in = LoginUserInfo::GetInstance()->IsLogined();
  // Position in the strip, while i is the position in the full list. With a login-only item at 1
  // and a hot item at 2, a guest's mark is named "subtab_flag_2" but sits over tab 1.
  int tabIndex = -1;
  for (size_t i = 0; i < m_items.size(); ++i) {
    const SubTabItem& item = m_items[i];
    if (item.loginOnly && !logged_in) continue;
    ++tabIndex;
    if (!item.hot && !item.isNew) continue;
    DM::DMXmlDocument doc;
    // A tab flagged both hot and new gets the hot mark.
    const wchar_t* layout = item.hot ? L"subtab_flag_hot" : L"subtab_flag_new";
    if (g_pDMApp == nullptr || g_pDMApp->InitDMXmlDocument(doc, L"layout", layout) != DM::DM_ECODE_OK) {
      DMLOG(4, L"[subtab] the layout %s does not load; no mark", layout);
      continue;
    }
    // The layout brings its own skins, then the mark.
    DM::DMXmlNode node;
    for (DM::DMXmlNode child = doc.Root().FirstChild(); child.IsValid(); child = child.NextSibling()) {
      if (wcscmp(child.GetName(), L"skin") == 0) {
        g_pDMApp->AddSkinPoolItem(child);
      } else if (!node.IsValid()) {
        node = child;
      }
    }
    if (!node.IsValid()) continue;
    DM::DUIWindow* mark = nullptr;
    if (g_pDMApp->CreateRegObj(reinterpret_cast<void**>(&mark), DM::DUIWindow::GetClassName(),
                               DM::DMREG_Window) != DM::DM_ECODE_OK ||
        mark == nullptr) {
      continue;
    }
    if (strip->DM_InsertChild(mark) != DM::DM_ECODE_OK) {
      // The strip did not take the mark, so the reference from CreateRegObj is given up here.
      mark->Release();
      continue;
    }
    mark->InitDMData(node);
    // Named after InitDMData, so a name in the layout can't replace the one the removal loop looks
    // for.
    mark->SetName((kFlagPrefix + std::to_wstring(i)).c_str());
    // An 11 by 9 mark in the tab's top right corner.
    const CRect tab = strip->GetItemRect(tabIndex);
    // For a tab with right edge 100 and top 0 this gives left 84, top 2, right 95, bottom 11.
    const CRect at(tab.right - 16, tab.top + 2, tab.right - 5, tab.top + 11);
    mark->DM_FloatLayout(&at);
  }
  strip->DM_Invalidate();
}

// The first match wins when several items share a tag, and case is ignored.
int SubTabConfigMgr::FindIndexByUrlTicketTag(const std::wstring& tag) const {
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (KVBASE::CompareNoCase(m_items[i].urlTicketTag, tag) == 0) return static_cast<int>(i);
  }
  return -1;
}

const SubTabItem* SubTabConfigMgr::FindItemByUrlTicketTag(const std::wstring& tag) const {
  const int index = FindIndexByUrlTicketTag(tag);
  return index < 0 ? nullptr : &m_items[static_cast<size_t>(index)];
}

// The index is the one written into the item text, not the tab's position in the strip, which
// differs for a guest.
void SubTabConfigMgr::GetItemTagsAndName(int index, std::wstring& tags, std::wstring& name) const {
  if (index < 0 || static_cast<size_t>(index) >= m_items.size()) return;
  tags = m_items[static_cast<size_t>(index)].tags;
  name = m_items[static_cast<size_t>(index)].name;
}

bool SubTabConfigMgr::slotConfigUpdated(EventSender* sender, Bundle& data) {
  (void)sender;
  // The event also announces other configuration files; those are ignored.
  if (data.getStringW(L"configfile_key") != L"subtab") return true;
  DMLOG(2, L"[subtab] slotConfigUpdated");
  // A list that is not newer than the one in force leaves that one in
  // force: dropping back to the built-in list would pair it with the newer
  // list's version (and its icon skins).
  if (IsAppDataConfigUsable()) {
    m_bUseAppDataConfig = true;
    m_llCurVersion = m_llLastAppDataVersion;
    DMLOG(2, L"[subtab] fire GSEVT_SUBTABCONFIGUPDATED in slotConfigUpdated");
    // Not reached while icons are still missing; OnIconFetched then fires the same event after the
    // last download.
    EventGlobal::fireEvent("GSEVT_SUBTABCONFIGUPDATED");
  }
  return true;
}
