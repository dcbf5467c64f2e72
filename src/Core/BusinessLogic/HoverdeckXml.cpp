#include "HoverdeckXml.h"

#include <io.h>

#include "DMApp.h"
#include "DMXmlDocument.h"
#include "KvUtils.h"
#include "QnPath.h"

void HoverdeckXml::Load() {
  if (m_bLoaded) return;
  m_bLoaded = true;
  DM::DMXmlDocument doc;
  const std::wstring path = KVBASE::QnPath::getTzGameConfigPathEx(m_spec.remote_file);
  if (_waccess(path.c_str(), 0) == 0) {
    doc.LoadFromFile(path.c_str());
  } else if (g_pDMApp) {
    g_pDMApp->InitDMXmlDocument(doc, L"layout", m_spec.fallback_layout);
  }
  DM::DMXmlNode file = doc.Root(L"root").FirstChild(L"file");
  if (!file.IsValid()) return;
  for (DM::DMXmlNode item = file.FirstChild(m_spec.element); item.IsValid();
       item = item.NextSibling(m_spec.element)) {
    if (item.AttributeInt(L"sdkver") != m_spec.sdk_version) continue;
    m_nVer = item.AttributeInt(L"ver");
    m_nSdkVer = item.AttributeInt(L"sdkver");
    m_strFile = XmlAttrText(item, L"file");
    m_strUrl = XmlAttrText(item, L"url");
    m_strMd5 = XmlAttrText(item, L"md5");
    m_bValid = true;
    return;
  }
}
