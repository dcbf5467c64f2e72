#include "KvLayoutRes.h"

#include "DMApp.h"
#include "DMXmlDocument.h"

bool CreateChildrenFromLayoutRes(DM::DUIWindow* wnd, const wchar_t* layoutName) {
  DM::DMXmlDocument doc;
  if (wnd == nullptr || g_pDMApp == nullptr ||
      g_pDMApp->InitDMXmlDocument(doc, L"layout", layoutName) != DM::DM_ECODE_OK)
    return false;
  DM::DMXmlNode root = doc.Root();
  if (!root.IsValid()) return false;
  for (DM::DMXmlNode pool = root.FirstChild(L"skin"); pool.IsValid(); pool = pool.NextSibling(L"skin"))
    g_pDMApp->AddSkinPoolItem(pool);
  DM::DMXmlNode desc = root.FirstChild();
  while (desc.IsValid() && _wcsicmp(desc.GetName(), L"skin") == 0) desc = desc.NextSibling();
  if (desc.IsValid()) wnd->DM::DUIWindow::DV_CreateChildWnds(desc);
  return true;
}
