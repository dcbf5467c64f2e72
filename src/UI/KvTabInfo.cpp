#include "KvTabInfo.h"

#include "KvXmlKeys.h"

namespace {

// An absent attribute (or an invalid element) reads as empty.
std::wstring ReadText(const DM::DMXmlNode& node, const wchar_t* name) {
  if (!node.IsValid()) return std::wstring();
  LPCWSTR value = node.Attribute(name);
  return value ? std::wstring(value) : std::wstring();
}

int ReadInt(const DM::DMXmlNode& node, const wchar_t* name) {
  return node.IsValid() ? node.AttributeInt(name, 0) : 0;
}

}  // namespace

GameWebData::GameWebData(const DM::DMXmlNode& node)
    : m_strUrl(ReadText(node, XML_URL)),
      m_strGameId(ReadText(node, XML_GAMEID)),
      m_strServerId(ReadText(node, XML_SERVERID)),
      m_strPassport(ReadText(node, XML_PASSPORT)),
      m_strAlias(ReadText(node, XML_ALIAS)),
      m_strRef(ReadText(node, XML_REF)),
      m_strRefDesc(ReadText(node, XML_REFDESC)),
      m_strFrom(ReadText(node, XML_FROM)) {}

GameWebData::~GameWebData() = default;

PageWebData::PageWebData(const DM::DMXmlNode& node) : m_strUrl(ReadText(node, XML_URL)) {}

PageWebData::~PageWebData() = default;

KvWebData::KvWebData(const DM::DMXmlNode& node)
    : m_iWebOpenType(ReadInt(node, XML_WEBOPENTYPE)),
      m_bIsGame(ReadInt(node, XML_ISGAME) != 0),
      m_strTags(ReadText(node, XML_TAGS)) {
  // Each fresh record arrives with its one reference, which the holder adopts.
  m_pGameData.Attach(new GameWebData(node));
  m_pPageData.Attach(new PageWebData(node));
}

KvWebData::~KvWebData() {
  m_pPageData.Release();
  m_pGameData.Release();
}

KvTabInfo::KvTabInfo(const DM::DMXmlNode& node, KvTabCtrl* pTabCtrl, KvTabPage* pTabPage,
                     KvContain* pContain)
    : m_pTabCtrl(pTabCtrl), m_pTabPage(pTabPage), m_pContain(pContain), m_strTitle(ReadText(node, XML_TITLE)) {
  m_pWebData.Attach(new KvWebData(node));
}

KvTabInfo::~KvTabInfo() { m_pWebData.Release(); }
