/*
 * Fills one shared settings record lazily: each value getter calls Load, which parses a single XML
 * document the first time and returns at once later. The guide folder path is built from the
 * version read that way.
 */
#include "KeyToolXml.h"

#include <io.h>

#include "DMApp.h"
#include "DMXmlDocument.h"
#include "KvUtils.h"
#include "QnPath.h"

KeyToolXml* KeyToolXml::GetInstance() {
  static KeyToolXml instance;
  return &instance;
}

void KeyToolXml::Load() {
  if (m_bLoaded) return;
  // Set before the read, so a missing or incomplete document isn't tried again; the getters then
  // give the defaults for whatever it lacked.
  m_bLoaded = true;
  DM::DMXmlDocument doc;
  const std::wstring path = KVBASE::QnPath::getTzGameConfigPathEx(L"keytool.xml");
  if (_waccess(path.c_str(), 0) == 0) {
    doc.LoadFromFile(path.c_str());
  } else if (g_pDMApp) {
    g_pDMApp->InitDMXmlDocument(doc, L"layout", L"keytool");
  }
  DM::DMXmlNode root = doc.Root(L"root");
  if (!root.IsValid() || !root.FirstChild(L"file").IsValid()) return;
  DM::DMXmlNode config = root.FirstChild(L"config");
  if (!config.IsValid()) return;
  DM::DMXmlNode guide = config.FirstChild(L"guide");
  if (!guide.IsValid()) return;
  m_nGuideVer = guide.AttributeInt(L"ver");
  m_nGuideDelay = guide.AttributeInt(L"delay");
  m_strGuideFile = XmlAttrText(guide, L"file");
  m_strGuidePack = XmlAttrText(guide, L"pack");
  DM::DMXmlNode tray = config.FirstChild(L"tray");
  if (!tray.IsValid()) return;
  m_nTrayDelay = tray.AttributeInt(L"delay");
  m_strTrayContent = XmlAttrText(tray, L"content");
}

std::wstring KeyToolXml::GetGuideResPath() {
  // The path getter makes the folder with its parents.
  return KVBASE::QnPath::getTzGameAppDataPathEx(L"keytool\\guideres\\" + std::to_wstring(GetGuideVer()) + L"\\");
}

// The fresh record's m_bLoaded is false, which makes the next getter run Load again.
void KeyToolXml::ReloadForTesting() { *this = KeyToolXml(); }
