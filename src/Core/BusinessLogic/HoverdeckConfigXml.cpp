/*
 * Holds the version, sdkver and folder of one side package in memory and moves them to and from a
 * small XML file. The getters and setters call Load first, which reads the file once and accepts
 * it as a whole or not at all. Save writes a new document from the three fields, so a changed
 * value reaches the disk only when Save is called.
 */
#include "HoverdeckConfigXml.h"

#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "KvString.h"
#include "KvUtils.h"
#include "QnPath.h"

std::wstring HoverdeckConfigXml::InstallFolder(const SidePackageSpec& spec, int version) {
  // Joined by hand: the path getters create the folders they name, and a
  // deleted install folder must stay deleted until a download needs it.
  return KVBASE::QnPath::getTzGameAppDataPathEx() + spec.install_folder + std::to_wstring(version) + L"\\";
}

void HoverdeckConfigXml::Load() {
  if (m_bLoaded) return;
  // Set before the read, so a missing or rejected record is not tried again and the fields keep 0,
  // 0 and empty.
  m_bLoaded = true;
  DM::DMXmlDocument doc;
  const std::wstring path = KVBASE::QnPath::getTzGameAppDataPathEx(m_spec.local_file);
  if (!doc.LoadFromFile(path.c_str())) return;
  DM::DMXmlNode node = doc.Root(L"root").FirstChild(L"hoverdeck");
  if (!node.IsValid()) return;
  const int version = node.AttributeInt(L"version");
  const std::wstring directory = XmlAttrText(node, L"directory");
  // An empty directory skips this check, and the version is still taken. For version 12 the folder
  // must end in the spec's folder name plus "12\"; case is ignored.
  if (!directory.empty() && KVBASE::CompareNoCase(directory, InstallFolder(m_spec, version)) != 0) {
    DMLOG(3, L"%s the package record names a folder that is not its install folder (%s); taken as nothing installed",
          m_spec.tag, TextForLog(directory).c_str());
    return;
  }
  m_nVersion = version;
  m_nSdkVer = node.AttributeInt(L"sdkver");
  m_strDirectory = directory;
}

bool HoverdeckConfigXml::Save() {
  // Without this, a Save before any other access would overwrite the stored record with zeros.
  Load();
  DM::DMXmlDocument doc;
  const char kEmpty[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<root>\n</root>";
  if (!doc.LoadFromBuffer(kEmpty, sizeof(kEmpty) - 1)) return false;
  DM::DMXmlNode root = doc.Root(L"root");
  if (!root.IsValid()) return false;
  DM::DMXmlNode node = root.InsertChildNode(L"hoverdeck");
  node.SetAttributeInt(L"version", m_nVersion);
  node.SetAttributeInt(L"sdkver", m_nSdkVer);
  node.SetAttribute(L"directory", m_strDirectory.c_str());
  const std::wstring path = KVBASE::QnPath::getTzGameAppDataPathEx(m_spec.local_file);
  if (!doc.SaveToFile(path.c_str())) {
    DMLOG(4, L"%s the package record could not be written", m_spec.tag);
    return false;
  }
  return true;
}
