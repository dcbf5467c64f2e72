#include "KvLayoutRes.h"

#include "DMApp.h"
#include "DMXmlDocument.h"

namespace {

// Opens the layout resource, adds its root's "skin" elements to the skin
// pool and answers the root's first element that is not a skin (invalid
// when the resource does not load or has none).
DM::DMXmlNode OpenLayoutRes(DM::DMXmlDocument& doc, const wchar_t* layoutName, bool& loaded) {
  loaded = false;
  if (g_pDMApp == nullptr || g_pDMApp->InitDMXmlDocument(doc, L"layout", layoutName) != DM::DM_ECODE_OK)
    return DM::DMXmlNode();
  DM::DMXmlNode root = doc.Root();
  if (!root.IsValid()) return DM::DMXmlNode();
  loaded = true;
  for (DM::DMXmlNode pool = root.FirstChild(L"skin"); pool.IsValid(); pool = pool.NextSibling(L"skin"))
    g_pDMApp->AddSkinPoolItem(pool);
  DM::DMXmlNode desc = root.FirstChild();
  while (desc.IsValid() && _wcsicmp(desc.GetName(), L"skin") == 0) desc = desc.NextSibling();
  return desc;
}

}  // namespace

bool CreateChildrenFromLayoutRes(DM::DUIWindow* wnd, const wchar_t* layoutName) {
  if (wnd == nullptr) return false;
  DM::DMXmlDocument doc;
  bool loaded = false;
  DM::DMXmlNode desc = OpenLayoutRes(doc, layoutName, loaded);
  if (desc.IsValid()) wnd->DM::DUIWindow::DV_CreateChildWnds(desc);
  return loaded;
}

bool LoadLayoutInto(const wchar_t* layoutName, DM::DUIWindow* parent, DM::DUIWindow* child) {
  if (parent == nullptr || child == nullptr) return false;
  DM::DMXmlDocument doc;
  bool loaded = false;
  DM::DMXmlNode desc = OpenLayoutRes(doc, layoutName, loaded);
  if (!loaded) return false;
  parent->DM_InsertChild(child);
  if (desc.IsValid()) child->InitDMData(desc);
  return true;
}
