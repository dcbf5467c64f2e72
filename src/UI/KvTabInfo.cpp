/*
 * Builds the data records of one tab from a single XML element. KvTabInfo passes its element on to
 * KvWebData, which passes the same one to the game and page records, so each level reads its own
 * attributes from it. On the way down the owners let go of what they adopted.
 */
#include "KvTabInfo.h"

#include "KvUtils.h"
#include "KvXmlKeys.h"

namespace {

// The validity check comes first, so an invalid element yields 0 without being queried.
int ReadInt(const DM::DMXmlNode& node, const wchar_t* name) {
  return node.IsValid() ? node.AttributeInt(name, 0) : 0;
}

}  // namespace

GameWebData::GameWebData(const DM::DMXmlNode& node)
    : m_strUrl(XmlAttrText(node, XML_URL)),
      m_strGameId(XmlAttrText(node, XML_GAMEID)),
      m_strServerId(XmlAttrText(node, XML_SERVERID)),
      m_strPassport(XmlAttrText(node, XML_PASSPORT)),
      m_strAlias(XmlAttrText(node, XML_ALIAS)),
      m_strRef(XmlAttrText(node, XML_REF)),
      m_strRefDesc(XmlAttrText(node, XML_REFDESC)),
      m_strFrom(XmlAttrText(node, XML_FROM)) {}

GameWebData::~GameWebData() = default;

PageWebData::PageWebData(const DM::DMXmlNode& node) : m_strUrl(XmlAttrText(node, XML_URL)) {}

PageWebData::~PageWebData() = default;

// ISGAME="2" makes m_bIsGame true, while "0" or no attribute makes it false.
KvWebData::KvWebData(const DM::DMXmlNode& node)
    : m_iWebOpenType(ReadInt(node, XML_WEBOPENTYPE)),
      m_bIsGame(ReadInt(node, XML_ISGAME) != 0),
      m_strTags(XmlAttrText(node, XML_TAGS)) {
  // Each fresh record arrives with its one reference, which the holder adopts.
  m_pGameData.Attach(new GameWebData(node));
  m_pPageData.Attach(new PageWebData(node));
}

// The explicit calls fix the order, whatever order the members are declared in.
KvWebData::~KvWebData() {
  m_pPageData.Release();
  m_pGameData.Release();
}

KvTabInfo::KvTabInfo(const DM::DMXmlNode& node, KvTabCtrl* pTabCtrl, KvTabPage* pTabPage,
                     KvContain* pContain)
    : m_pTabCtrl(pTabCtrl), m_pTabPage(pTabPage), m_pContain(pContain), m_strTitle(XmlAttrText(node, XML_TITLE)) {
  m_pWebData.Attach(new KvWebData(node));
}

KvTabInfo::~KvTabInfo() { m_pWebData.Release(); }
