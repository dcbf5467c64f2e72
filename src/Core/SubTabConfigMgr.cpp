#include "SubTabConfigMgr.h"

#include <map>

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

constexpr const wchar_t* kLoginOnlyTag = L"rwzx";
constexpr int kFlagNames = 10;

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

bool FileExists(const std::wstring& path) {
  const DWORD attr = GetFileAttributesW(path.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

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
  if (!m_bInit) {
    EventGlobal::connectUiEvent("GSEVT_CONFIGFILEUPDATED", this,
                                &SubTabConfigMgr::slotConfigUpdated);
    m_bInit = true;
  }
  DM::DMXmlDocument res;
  m_llResVersion = LoadBuiltIn(res) ? res.Root(L"root").AttributeInt64(L"ver", 0) : 0;
  m_strOemId = OemIdFromStart();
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
  EventGlobal::removeEventIfThis(this);
  m_bInit = false;
}

bool SubTabConfigMgr::LoadBuiltIn(DM::DMXmlDocument& doc) {
  return g_pDMApp != nullptr &&
         g_pDMApp->InitDMXmlDocument(doc, L"layout", L"subtab") == DM::DM_ECODE_OK;
}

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
  if (version <= m_llLastAppDataVersion) {
    DMLOG(2, L"[subtab] appdata_version not bigger than last appdata_version.");
    return false;
  }
  m_llLastAppDataVersion = version;
  bool all_icons = true;
  for (const SubTabItem& item : ParseConfig(doc, m_strOemId)) {
    const std::wstring file = FileNameFromUrl(item.icoUrl);
    if (file.empty()) continue;
    const std::wstring icon = m_strIconFolder + file;
    if (FileExists(icon)) {
      DM::DMHelper::RegPngSkin(icon.c_str(), L"subtab_", 3);
    } else {
      // Not built yet: fetching the icon. The list stays out of force.
      DMLOG(2, L"[subtab] icon %s missing; icon downloads are not built yet", file.c_str());
      all_icons = false;
    }
  }
  return all_icons;
}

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
    editions[XmlAttrText(oem, L"id")] = ids;
  }
  auto chosen = editions.find(oemId);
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
  return url.substr(slash + 1);
}

void SubTabConfigMgr::AppendItem(std::wstring& text, const SubTabItem& item, int index) const {
  std::wstring skin = L"subtab_";
  skin += m_llCurVersion == m_llResVersion ? item.id : FileNameFromUrl(item.icoUrl);
  // The layout of the line is the configuration's own; every text value is
  // escaped, numbers are written by us.
  text += L"<item commit=\"" + KvTabTemplate::EscapeXml(item.name) + L"\"    webopentype=\"" +
          std::to_wstring(item.webopentype) + L"\"  tags=\"" + KvTabTemplate::EscapeXml(item.tags) +
          L"\" itemskin=\"" + KvTabTemplate::EscapeXml(skin) + L"\"  itemsize=\"" +
          std::to_wstring(item.width) +
          L",40\" bshowscroll=\"1\" bdisablescriptwarn=\"1\" url=\"" +
          KvTabTemplate::EscapeXml(item.url) + L"\" index=\"" + std::to_wstring(index) + L"\" />";
}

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
    if (m_strHomeTag.empty()) m_strHomeTag = item.tags;
    if (logged_in || !item.loginOnly) AppendItem(text, item, index);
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
    ++index;
  }
  text += L"</Root>";
  out = KVBASE::w2a(text, KVBASE::kCodePageUtf8);
}

void SubTabConfigMgr::UpdateFlags(KvTabCtrl* strip) {
  if (strip == nullptr) return;
  for (int i = 0; i < kFlagNames; ++i) {
    const std::wstring name = L"subtab_flag_" + std::to_wstring(i);
    DM::DUIWindow* flag = strip->FindChildByName(name.c_str());
    if (flag) strip->DM_DestroyChildWnd(flag);
  }
  // Not built yet: the "hot" and "new" marks over the tabs.
}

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

void SubTabConfigMgr::GetItemTagsAndName(int index, std::wstring& tags, std::wstring& name) const {
  if (index < 0 || static_cast<size_t>(index) >= m_items.size()) return;
  tags = m_items[static_cast<size_t>(index)].tags;
  name = m_items[static_cast<size_t>(index)].name;
}

bool SubTabConfigMgr::slotConfigUpdated(EventSender* sender, Bundle& data) {
  (void)sender;
  if (data.getStringW(L"configfile_key") != L"subtab") return true;
  DMLOG(2, L"[subtab] slotConfigUpdated");
  // A list that is not newer than the one in force leaves that one in
  // force: dropping back to the built-in list would pair it with the newer
  // list's version (and its icon skins).
  if (IsAppDataConfigUsable()) {
    m_bUseAppDataConfig = true;
    m_llCurVersion = m_llLastAppDataVersion;
    DMLOG(2, L"[subtab] fire GSEVT_SUBTABCONFIGUPDATED in slotConfigUpdated");
    EventGlobal::fireEvent("GSEVT_SUBTABCONFIGUPDATED");
  }
  return true;
}
