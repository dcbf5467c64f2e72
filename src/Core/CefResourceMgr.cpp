/*
 * Parses the resource list into a map on demand. EnsureLoaded calls Load until one attempt
 * succeeds and remembers that in loaded_. GetItem only searches the map and never starts a read,
 * so callers go through IsResourceReady or EnsureLoaded first.
 */
#include "CefResourceMgr.h"

#include <io.h>

#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "KvUtils.h"
#include "QnPath.h"

namespace {

bool FileExists(const std::wstring& path) { return !path.empty() && _waccess(path.c_str(), 0) == 0; }

}  // namespace

CefResourceMgr::CefResourceMgr() = default;
CefResourceMgr::~CefResourceMgr() = default;

bool CefResourceMgr::Init() { return true; }

bool CefResourceMgr::Uninit() { return true; }

bool CefResourceMgr::IsResourceReady(const std::wstring& /*id*/) { return EnsureLoaded(); }

bool CefResourceMgr::EnsureLoaded() {
  if (!loaded_ && Load()) loaded_ = true;
  return loaded_;
}

bool CefResourceMgr::GetItem(const std::wstring& id, CefResourceItem& out) const {
  auto it = items_.find(id);
  if (it == items_.end()) return false;
  out = it->second;
  return true;
}

bool CefResourceMgr::Load() {
  std::wstring path = KVBASE::QnPath::getTzGameConfigPathEx(L"cefresource.xml");
  if (!FileExists(path)) {
    // The shipped file's name really has this blank.
    path = KVBASE::QnPath::getTzGameResPathEx(L"layout\\config\\cefresource .xml");
    if (!FileExists(path)) {
      DMLOG(2, L"[cefresource] no browser resource list");
      return false;
    }
  }
  DM::DMXmlDocument doc;
  // The fallback above depends on existence alone: a configuration copy that is there but broken
  // ends the load here, and the resource folder is not tried.
  if (!doc.LoadFromFile(path.c_str())) {
    DMLOG(4, L"[cefresource] %s is not valid XML", path.c_str());
    return false;
  }
  DM::DMXmlNode resources = doc.Root(L"root").FirstChild(L"resources");
  if (!resources.IsValid()) {
    DMLOG(4, L"[cefresource] %s has no root/resources", path.c_str());
    return false;
  }
  // The old items go only after the last early return; clearing sooner would lose them to a failed
  // reload. A resources node without items gives an empty list that still counts as loaded.
  items_.clear();
  for (DM::DMXmlNode node = resources.FirstChild(L"item"); node.IsValid();
       node = node.NextSibling(L"item")) {
    CefResourceItem item;
    item.id = XmlAttrText(node, L"id");
    item.path = XmlAttrText(node, L"path");
    item.url = XmlAttrText(node, L"url");
    item.md5 = XmlAttrText(node, L"md5");
    item.filename = XmlAttrText(node, L"filename");
    item.verify_file = XmlAttrText(node, L"verify_file");
    item.zip = XmlAttrText(node, L"zip") == L"1";
    // A later item of the same id replaces the earlier one.
    items_[item.id] = item;
  }
  return true;
}
