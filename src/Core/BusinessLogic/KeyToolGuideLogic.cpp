#include "KeyToolGuideLogic.h"

#include <io.h>

#include "Bundle.h"
#include "DMHelper.h"
#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "EventGlobal.h"
#include "KeyToolGuideWindow.h"
#include "KeyToolMgr.h"
#include "KeyToolXml.h"
#include "KvCodec.h"
#include "KvContain.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvSafeName.h"
#include "KvString.h"
#include "KvTabCtrl.h"
#include "KvTabInfo.h"
#include "KvTabMgr.h"
#include "KvTime.h"
#include "KvUtils.h"
#include "RightBarMgr.h"
#include "UnZip7z.h"
#include "UserConfigMgr.h"

namespace {

const char kUnpacked[] = "GSEVT_KEYTOOL_GUIDE_UNPACKED";

// The user's record of the day the bubble was last shown.
const wchar_t kSection[] = L"KeyTool";
const wchar_t kShowTime[] = L"GuideShowTime";

UserConfigMgr* UserConfig() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  return impl ? impl->m_pUserCfgMgr.get() : nullptr;
}

// The current tab of the main tab strip; empty when there is none.
DM::DMSmartPtrT<KvTabInfo> CurrentMainTab() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  KvTabMgr* tabs = impl ? impl->m_pTabMgr.get() : nullptr;
  KvTabCtrl* strip = tabs ? tabs->GetMainTab() : nullptr;
  KvTabPage* page = strip ? strip->GetItem(strip->GetCurSel()) : nullptr;
  if (page) {
    for (const DM::DMSmartPtrT<KvTabInfo>& info : tabs->GetMainTabInfos()) {
      if (info && info->m_pTabPage == page) return info;
    }
  }
  return DM::DMSmartPtrT<KvTabInfo>();
}

}  // namespace

KeyToolGuideLogic::KeyToolGuideLogic() { StartTick(); }

KeyToolGuideLogic::~KeyToolGuideLogic() { FreeDownload(); }

std::wstring KeyToolGuideLogic::PosText(const RECT& rc) {
  wchar_t text[64] = L"";
  swprintf(text, 64, L"%d,%d,@%d,@%d", static_cast<int>(rc.left), static_cast<int>(rc.top),
           static_cast<int>(rc.right - rc.left), static_cast<int>(rc.bottom - rc.top));
  return text;
}

void KeyToolGuideLogic::Init() {
  if (m_bInitialised) return;
  m_bInitialised = true;
  if (!IsGuideFileMissing()) {
    LoadGuideConfig();
  } else {
    DownLoadRes();
  }
}

void KeyToolGuideLogic::Stop() {
  m_bDone = true;
  StopTick();
}

void KeyToolGuideLogic::FreeDownload() {
  StopTick();
  if (m_bConnected) {
    EventGlobal::removeEventIfThis(this);
    m_bConnected = false;
  }
  std::unique_ptr<HttpFile> pending;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    pending.swap(m_pending);
  }
  pending.reset();  // waits for a completion that is running
}

bool KeyToolGuideLogic::IsDownloadPending() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_pending != nullptr;
}

bool KeyToolGuideLogic::IsGuideFileMissing() {
  const std::wstring path = KeyToolXml::GetInstance()->GetGuideResPath() + L"guide.xml";
  return _waccess(path.c_str(), 0) != 0;
}

bool KeyToolGuideLogic::DownLoadRes() {
  if (IsDownloadPending()) return false;
  KeyToolXml* xml = KeyToolXml::GetInstance();
  const std::wstring url = xml->GetGuidePack();
  const std::wstring file = xml->GetGuideFile();
  if (url.empty()) {
    // No pack: guide.xml never comes, so the guide is over for the run.
    DMLOG(2, L"[keytool] keytool.xml names no guide pack; no guide in this run");
    m_bDone = true;
    return false;
  }
  if (file.empty() || file.find_first_of(L"\\/") != std::wstring::npos || !IsSafeRelativeName(file.c_str())) {
    DMLOG(4, L"[keytool] the guide file name %s is no plain file name; not downloaded", TextForLog(file).c_str());
    m_bDone = true;
    return false;
  }
  if (!m_bConnected) {
    EventGlobal::connectUiEvent(kUnpacked, this, &KeyToolGuideLogic::slotUnpacked);
    m_bConnected = true;
  }
  const std::wstring target = xml->GetGuideResPath() + file;
  {
    // Held around the start: the completion may run before the constructor returns.
    std::lock_guard<std::mutex> lock(m_lock);
    m_pending.reset(new HttpFile(KVBASE::w2a(url, KVBASE::kCodePageUtf8).c_str(),
                                 KVBASE::w2a(target, KVBASE::kCodePageUtf8).c_str(), this, 0,
                                 HttpFile::Lane::kLarge));
  }
  DMLOG(2, L"[httpfile]%s", TextForLog(url).c_str());
  return true;
}

void KeyToolGuideLogic::OnCompleted(const HttpFile& download, int result) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_pending || m_pending->GetSerial() != download.GetSerial()) return;
  }
  DMLOG(2, L"[httpfile] ret %d", result);
  bool unpacked = false;
  if (result == 0) {
    const std::wstring target = KVBASE::a2w(download.GetLocalPath(), KVBASE::kCodePageUtf8);
    const std::wstring folder = target.substr(0, target.rfind(L'\\') + 1);
    unpacked = UnZip7zToDiskEx(KVBASE::w2a(target).c_str(), KVBASE::w2a(folder).c_str());
  }
  std::unique_ptr<HttpFile> done;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_pending && m_pending->GetSerial() == download.GetSerial()) done.swap(m_pending);
  }
  done.reset();  // the owner may free its download inside its report
  // guide.xml registers skins, which the framework takes on the UI thread only.
  Bundle data;
  data.putInt(L"success", unpacked ? 1 : 0);
  EventGlobal::fireEvent(kUnpacked, &data);
}

bool KeyToolGuideLogic::slotUnpacked(EventSender*, Bundle& data) {
  if (data.getInt(L"success", 0) == 1) {
    LoadGuideConfig();
  } else {
    // A run without usable guide data shows no bubble.
    m_bDone = true;
  }
  return true;
}

std::wstring KeyToolGuideLogic::RegSkin(const std::wstring& folder, const std::wstring& file, int states) {
  if (file.empty() || file.find_first_of(L"\\/") != std::wstring::npos || !IsSafeRelativeName(file.c_str())) {
    return std::wstring();
  }
  return DM::DMHelper::RegPngSkin((folder + file).c_str(), L"keytool_", states);
}

bool KeyToolGuideLogic::LoadGuideConfig() {
  if (!EventGlobal::isUiThread()) {
    // The framework's skin pool is the UI thread's.
    DMLOG(4, L"[keytool] the guide's pictures are registered on the UI thread only; guide.xml not read");
    return false;
  }
  const std::wstring folder = KeyToolXml::GetInstance()->GetGuideResPath();
  DM::DMXmlDocument doc;
  KeyToolGuideData data;
  bool ok = doc.LoadFromFile((folder + L"guide.xml").c_str());
  DM::DMXmlNode root = doc.Root(L"root");
  DM::DMXmlNode wnd = root.FirstChild(L"GuideWnd");
  DM::DMXmlNode close = root.FirstChild(L"CloseBtn");
  DM::DMXmlNode tryBtn = root.FirstChild(L"TryBtn");
  ok = ok && root.IsValid() && wnd.IsValid() && close.IsValid() && tryBtn.IsValid();
  if (ok) {
    data.height = wnd.AttributeInt(L"height");
    data.width = wnd.AttributeInt(L"width");
    data.arrowY = wnd.AttributeInt(L"arrowY");
    data.arrowX = wnd.AttributeInt(L"arrowX");
    data.bubbleSkin = RegSkin(folder, XmlAttrText(wnd, L"skin"), 1);
    const auto rect = [](const DM::DMXmlNode& node) {
      const int x = node.AttributeInt(L"xPos");
      const int y = node.AttributeInt(L"yPos");
      return RECT{x, y, x + node.AttributeInt(L"width"), y + node.AttributeInt(L"height")};
    };
    data.close = rect(close);
    data.closeSkin = RegSkin(folder, XmlAttrText(close, L"skin"), 3);
    data.tryRect = rect(tryBtn);
    data.trySkin = RegSkin(folder, XmlAttrText(tryBtn, L"skin"), 3);
    ok = !data.bubbleSkin.empty() && !data.closeSkin.empty() && !data.trySkin.empty();
  }
  if (!ok) {
    m_bDone = true;
    return false;
  }
  m_data = data;
  return true;
}

bool KeyToolGuideLogic::IsGuideDue() {
  UserConfigMgr* config = UserConfig();
  const int shown = config ? config->ReadInt32(kSection, kShowTime, 0) : 0;
  return static_cast<unsigned>(shown) < static_cast<unsigned>(KVBASE::GetCurDay());
}

void KeyToolGuideLogic::OnTimerExpired(unsigned int timerId) {
  if (timerId != m_nTimer) return;
  m_nTimer = 0;
  OnTimer();
}

void KeyToolGuideLogic::OnTimer() {
  if (m_bDone || !IsGuideDue()) {
    StopTick();
    return;
  }
  KvMainImpl* impl = KvMain::CurrentImpl();
  DM::DMSmartPtrT<KvTabInfo> tab = CurrentMainTab();
  KvContain* contain = tab ? tab->m_pContain : nullptr;
  const KvWebData* web = tab ? tab->m_pWebData.get() : nullptr;
  const DWORD now = m_tick ? m_tick() : GetTickCount();
  // No guide data yet (the pack still on its way): the tick waits for it.
  const bool ready = m_data.width > 0 && m_data.height > 0;
  DM::DUIWindow* flag = nullptr;
  if (ready && contain && web && web->m_bIsGame &&
      now - contain->GetCreateTick() > static_cast<DWORD>(KeyToolXml::GetInstance()->GetGuideDelay()) * 1000u &&
      impl && impl->m_pKeyToolMgr && impl->m_pKeyToolMgr->IsMarocGame(web->m_pGameData->m_strGameId) &&
      impl->m_pRightBarMgr) {
    flag = impl->m_pRightBarMgr->GetKeyToolFlag(contain);
  }
  if (!flag) {
    StartTick();
    return;
  }
  DM::DMSmartPtrT<KeyToolGuideWindow> bubble;
  bubble.Attach(new KeyToolGuideWindow());
  bubble->SetGameInfo(web->m_pGameData->m_strGameId, web->m_strTags);
  if (bubble->Init(flag, m_data)) {
    bubble->ShowWindow(SW_SHOW);
    m_pBubble = bubble.get();
    m_hBubble = bubble->GetSafeHwnd();
  }
  // From here the framework's reference keeps the bubble until its window goes.
  m_bDone = true;
  StopTick();
  if (UserConfigMgr* config = UserConfig()) config->WriteInt32(kSection, kShowTime, KVBASE::GetCurDay());
}

KeyToolGuideWindow* KeyToolGuideLogic::GetBubbleForTesting() const {
  return m_hBubble && ::IsWindow(m_hBubble) ? m_pBubble : nullptr;
}

void KeyToolGuideLogic::StartTick() {
  StopTick();
  m_nTimer = KVBASE::StartTimer(kTickMs, this);
}

void KeyToolGuideLogic::StopTick() {
  if (m_nTimer) KVBASE::StopTimer(m_nTimer);
  m_nTimer = 0;
}
