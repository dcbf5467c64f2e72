/*
 * Runs the diagnose-and-repair window as a state machine: SetPage picks one of three pages, and
 * SetMode sets up the run page and starts or closes the worker's runs. Clicks enter through
 * DMHandleEvent; worker reports come back as bus events, pass ReadReport and reach the rows
 * through ShowReport and ShowItemState. An animation timer and the end reports move the bar
 * through one shared progress event. A run can start only on an idle worker, so RunWhenIdle may
 * park it in m_nPendingRun until the poll timer finds the worker free. The worker is held from
 * construction until OnDestroy.
 */
#include "GameRepairWnd.h"

#include "DUIProgress.h"
#include "DMLogDispatch.h"
#include "KvCfgMgr.h"
#include "KvContainHall.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvToolWndShow.h"
#include "KvUtils.h"

namespace {

using namespace GameRepairEvents;
constexpr unsigned kAnimStepMs = 50;
constexpr unsigned kPollMs = 50;

// The name tables here are indexed by item number 1 to 5; slot 0 is a filler so that no index
// needs shifting.
const wchar_t* const kRows[6] = {L"", L"RunFlashVersion", L"RunFlashAbnormal", L"RunFlashCache",
                                 L"RunIECache", L"RunIEVersion"};
const wchar_t* const kStateTexts[6] = {L"", L"repairTipFlashVersion3", L"repairTipFlashAbnormal3",
                                       L"repairTipFlashCache3", L"repairTipIECache3",
                                       L"repairTipIEVersion3"};
const wchar_t* const kBusy[6] = {L"", L"FlashVersionchecking", L"FlashAbnormalchecking",
                                 L"FlashCachechecking", L"IECachechecking", L"IEVersionchecking"};
const wchar_t* const kChecks[5] = {L"", L"repairFlashVersion", L"repairFlashAbnormal",
                                   L"repairFlashCache", L"repairIECache"};
// Indexed by display row, not by item: row k starts at 120 + 50 * (k - 1), so row 3 is at 220.
// ArrangeRows decides which item gets which row.
const wchar_t* const kRowPos[6] = {L"0,0,0,0",      L"0,120,-0,@50", L"0,170,-0,@50",
                                   L"0,220,-0,@50", L"0,270,-0,@50", L"0,320,-0,@50"};
const wchar_t* const kIELink = L"repairTipIECache3_link";

constexpr wchar_t kGrey[] = L"pbgra(B0,B0,B0,ff)";
constexpr wchar_t kGreen[] = L"pbgra(07,C2,6A,ff)";
constexpr wchar_t kAmber[] = L"pbgra(DF,B4,69,ff)";
constexpr wchar_t kBlue[] = L"pbgra(32,83,F3,ff)";

// The state texts by state and item (1-5); null: nothing shown.
struct StateLook {
  int state;
  const wchar_t* text[6];
  const wchar_t* colour;
};
// States 10, 11 and 12 are check results, 20 and 42 are cancels, 40 and 41 belong to a repair, and
// 30 marks an item left out of it. Item 5 has no text for 11 because a link then takes the place
// of its label.
const StateLook kStateLooks[] = {
    {1, {nullptr, L"正在诊断", L"正在诊断", L"正在诊断", L"正在诊断", L"正在诊断"}, kGrey},
    {10, {nullptr, L"无需升级", L"无需修复", L"无需清理", L"无需清理", L"无需升级"}, kGreen},
    {11, {nullptr, L"可以升级", L"可以修复", L"可以清理", L"可以清理", nullptr}, kAmber},
    {12, {nullptr, L"建议升级", L"建议修复", L"建议清理", L"建议清理", nullptr}, kBlue},
    {20, {nullptr, L"诊断取消", L"诊断取消", L"诊断取消", L"诊断取消", L"诊断取消"}, kAmber},
    {30, {nullptr, L"已忽略", L"已忽略", L"已忽略", L"已忽略", L"已忽略"}, kGreen},
    {40, {nullptr, L"正在升级", L"正在修复", L"正在清理", L"正在清理", nullptr}, kGrey},
    {41, {nullptr, L"升级完成", L"修复完成", L"清理完成", L"清理完成", nullptr}, kGreen},
    {42, {nullptr, L"修复取消", L"修复取消", L"修复取消", L"修复取消", L"修复取消"}, kAmber},
};

const wchar_t* const kCheckCaptions[6] = {
    L"", L"正在诊断游戏环境：检测Flash播放器版本是否为最新",
    L"正在诊断游戏环境：检测Flash控件是否存在异常", L"正在诊断游戏环境：检测是否有多余Flash缓存",
    L"正在诊断游戏环境：检测IE浏览器是否有多余缓存", L"正在诊断游戏环境：检测IE浏览器版本是否为最新"};
const wchar_t* const kRepairCaptions[6] = {
    L"", L"正在修复游戏环境：修复Flash播放器版本是否为最新",
    L"正在修复游戏环境：修复Flash控件是否存在异常", L"正在修复游戏环境：修复是否有多余Flash缓存",
    L"正在修复游戏环境：修复IE浏览器是否有多余缓存", L"正在修复游戏环境：修复IE浏览器版本是否为最新"};

// "btnBackstage" by mode: its skin, its label (the skins are flat), and
// what a click does and reports.
struct BackstageLook {
  int mode;
  const wchar_t* skin;
  const wchar_t* label;
  const wchar_t* report_key;
  const wchar_t* report_label;
};
const BackstageLook kBackstage[] = {
    {1, L"gamerpairBtnBackCheck", L"后台诊断", L"click/lby_cb/cb_gmresotre/cb_gmresotre_htzd",
     L"点击/客户端/游戏修复/后台诊断"},
    {2, L"gamerpairBtnReCheck", L"重新诊断", L"click/lby_cb/cb_gmresotre/cb_gmresotre_cxzd",
     L"点击/客户端/游戏修复/重新诊断"},
    {5, L"gamerpairBtnRepairRightNow", L"立即修复", L"click/lby_cb/cb_gmresotre/cb_gmresotre_yjxf",
     L"点击/客户端/游戏修复/一键修复"},
    {6, L"gamerpairBtnBackRepair", L"后台修复", L"click/lby_cb/cb_gmresotre/cb_gmresotre_htxf",
     L"点击/客户端/游戏修复/后台修复"},
    {7, L"gamerpairBtnReRepair", L"重新修复", L"click/lby_cb/cb_gmresotre/cb_gmresotre_cxxf",
     L"点击/客户端/游戏修复/重新修复"},
};

const BackstageLook* BackstageOf(int mode) {
  for (const BackstageLook& look : kBackstage) {
    if (look.mode == mode) return &look;
  }
  return nullptr;
}

void Report(const wchar_t* key, const wchar_t* label) {
  KvContainHall::Get().PostUsageEvent(key, label);
}

std::wstring CfgUrl(const wchar_t* key) {
  KvMain* hall = KvMain::getSingletonPtr();
  KvMainImpl* impl = hall ? hall->GetImpl() : nullptr;
  return impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(key) : std::wstring();
}

}  // namespace

GameRepairWnd::GameRepairWnd() : m_pWorker(RepairWorker::Create()) {}

// OnDestroy releases m_pWorker, so the block below runs only when that did not happen. Timers and
// subscriptions go first so that nothing calls back into an object being torn down.
GameRepairWnd::~GameRepairWnd() {
  StopTimersOf(this);
  EventGlobal::removeEventIfThis(this);
  if (m_pWorker) {
    // Never shown, or its window's exit request was not delivered.
    m_pWorker->RequestStop();
    EventGlobal::removeEvent(kStopThread, m_pWorker.get());
  }
}

// An existing window keeps its page and mode, so a run sent to the background is shown again as it
// stands rather than restarted.
int GameRepairWnd::ShowWnd() {
  if (!IsWindow()) {
    if (!KvToolWndShow::Ensure(*this, L"gamerepair", false)) return 1;
    InitWnd();
    SetPage(1);
  }
  KvToolWndShow::CentreWhenHidden(*this);
  KvToolWndShow::BringUp(*this);
  return 1;
}

// Null before the window exists or when the layout lacks the name. Show, Text and Attr then do
// nothing, so their callers need no checks.
DM::DUIWindow* GameRepairWnd::Find(const wchar_t* name) {
  return IsWindow() ? FindChildByName(name) : nullptr;
}

void GameRepairWnd::Show(const wchar_t* name, bool shown) {
  if (DM::DUIWindow* w = Find(name)) w->DM_SetVisible(shown, true);
}

void GameRepairWnd::Text(const wchar_t* name, const std::wstring& text) {
  if (DM::DUIWindow* w = Find(name)) {
    w->DV_SetWindowText(text.c_str());
    w->DM_Invalidate();
  }
}

void GameRepairWnd::Attr(const wchar_t* name, const wchar_t* attr, const wchar_t* value) {
  if (DM::DUIWindow* w = Find(name)) w->SetAttribute(attr, value, false);
}

void GameRepairWnd::InitWnd() {
  m_pBar = FindChildByNameT<DM::DUIProgress>(L"bar");
  EventGlobal::connectUiEvent(kUpdateProgress, this, &GameRepairWnd::OnUpdateProgress);
  EventGlobal::connectUiEvent(kCheckComplete, this, &GameRepairWnd::OnCheckComplete);
  EventGlobal::connectUiEvent(kRepairComplete, this, &GameRepairWnd::OnRepairComplete);
  EventGlobal::connectUiEvent(kCheckMidway, this, &GameRepairWnd::OnCheckMidway);
  EventGlobal::connectUiEvent(kRepairMidway, this, &GameRepairWnd::OnRepairMidway);
  EventGlobal::connectUiEvent(kStopThread, this, &GameRepairWnd::OnStopThread);
  const DWORD major = LOBYTE(LOWORD(GetVersion()));
  Attr(L"repairTipCaption1", L"style",
       major < 6 ? L"gamerepair_font_bold_black_13_xp" : L"gamerepair_font_bold_black_13");
}

// Only 10 counts as normal. A repaired item holds 41, so after a repair the end page picks the
// repair text, not the one for nothing to repair.
bool GameRepairWnd::AllNormal() const {
  for (int item = 1; item <= 5; ++item) {
    if (m_nState[item] != 10) return false;
  }
  return true;
}

void GameRepairWnd::SetPage(int page) {
  if (page < 1 || page > 3) return;
  m_nPage = page;
  Show(L"PageStart", page == 1);
  Show(L"PageRun", page == 2);
  Show(L"PageEnd", page == 3);
  // Entering page 2 begins a fresh check through SetMode(1), which clears the results of the last
  // one.
  if (page == 2) {
    m_bStartFailed = false;
    SetMode(1);
  } else if (page == 3) {
    // The icon and text are chosen here, so m_bStartFailed has to be set before page 3 is
    // requested.
    Attr(L"endIco", L"skin",
         m_bStartFailed ? L"gamerpairIcoRunCheckCanceled" : L"gamerpairIcoRunCheckComplete");
    if (m_bStartFailed) {
      Text(L"repairEndTip1", L"诊断未能启动，请稍后再试或联系客服");
    } else {
      Text(L"repairEndTip1", AllNormal() ? L"诊断完成，没有需修复的项目！"
                                         : L"修复完成，祝您游戏顺畅愉快！");
      // A finished cycle ends the repeat, so that the next repair builds its list from the new
      // selection.
      m_bRepeatRepair = false;
    }
  }
  if (IsWindow()) RedrawAll();
}

// Only draws: m_nState is not touched, which lets SetMode show rows as waiting or ignored without
// losing the check results.
void GameRepairWnd::ShowItemState(int item, int state) {
  if (item < 1 || item > 5) return;
  DM::DUIWindow* label = Find(kStateTexts[item]);
  if (!label) return;
  const wchar_t* text = nullptr;
  const wchar_t* colour = kGrey;
  bool link = false;
  if (state == 0) {
    // State 0 depends on m_nMode, so the mode must be set before rows are reset: mode 1 waits for
    // the check, mode 6 for the repair, others show no text.
    text = m_nMode == 1 ? L"等待诊断" : m_nMode == 6 ? L"等待修复" : nullptr;
  } else if (item == 5 && state == 11) {
    link = true;
    colour = kAmber;
  } else {
    for (const StateLook& look : kStateLooks) {
      if (look.state != state) continue;
      text = look.text[item];
      colour = look.colour;
    }
  }
  if (item == 5) Show(kIELink, link);
  label->SetAttribute(L"clrtext", colour, false);
  label->DV_SetWindowText(text ? text : L"");
  label->DM_SetVisible(!link, true);
  label->DM_Invalidate();
}

// The kinds follow the mode numbers 1, 5, 6 and 7. Another kind, or an item outside 1 to 5 for
// kinds 1 and 6, clears the caption.
void GameRepairWnd::SetTipText(int kind, int item) {
  std::wstring text;
  if (kind == 1 && item >= 1 && item <= 5) text = kCheckCaptions[item];
  if (kind == 5) text = L"诊断完成，共发现   个可修复项目";
  if (kind == 6 && item >= 1 && item <= 5) text = kRepairCaptions[item];
  if (kind == 7) text = L"修复已被取消，可能无法解决游戏中遇到的问题";
  Text(L"repairTipCaption1", text);
}

// Places the items of the repair list from the top down in list order. For the list 3, 1 item 3
// gets row 1 at 120 and item 1 gets row 2 at 170. Rows not in the list are not moved.
void GameRepairWnd::ArrangeRows() {
  if (!m_pWorker) return;
  {
    // Held while the list is read and the rows are placed, and released before the redraw.
    DM::DMAutoLock guard(m_pWorker->GetLock());
    const std::vector<int> list = m_pWorker->GetRepairList();
    for (size_t k = 0; k < list.size() && k < 5; ++k) {
      const int item = list[k];
      if (item >= 1 && item <= 5) Attr(kRows[item], L"pos", kRowPos[k + 1]);
    }
  }
  if (IsWindow()) RedrawAll();
}

void GameRepairWnd::HideBusy() {
  for (int item = 1; item <= 5; ++item) Show(kBusy[item], false);
}

void GameRepairWnd::ShowOnlyBusy(int item) {
  for (int i = 1; i <= 5; ++i) Show(kBusy[i], i == item);
}

void GameRepairWnd::StopAnimation() {
  if (m_nAnimTimer) StopTimer(m_nAnimTimer);
  m_nAnimTimer = 0;
}

// Moves the bar while an item is busy, at a pace fixed by item and mode rather than by measured
// work. A duration of 0 starts no timer; the item's share of the bar then comes with its end
// report.
void GameRepairWnd::StartAnimation(int item) {
  // Needed even when this item has no animation: ReadReport has already moved m_nCurItem on, so
  // leftover ticks of the earlier item would be credited to the new one.
  StopAnimation();
  const bool repairing = m_nMode == 6;
  int duration = 0;
  if (item == 1 || item == 2) duration = repairing ? 15000 : 500;
  if (item == 3) duration = 2000;
  if (item == 4) duration = repairing ? 0 : 2000;
  if (item == 5) duration = repairing ? 0 : 500;
  m_nAnimDuration = duration;
  if (duration == 0) return;
  m_nAnimTick = 0;
  m_nAnimTimer = StartTimer(kAnimStepMs, this);
}

void GameRepairWnd::PostProgress(int item, int percent) {
  Bundle data;
  data.putInt(L"", percent);
  data.putInt(L"nItem", item);
  EventGlobal::fireEvent(kUpdateProgress, data);
}

// Both timers are treated as one-shot: the stored id is cleared first and a new timer is started
// when another tick is wanted.
void GameRepairWnd::OnTimerExpired(unsigned int timerId) {
  if (timerId == m_nPollTimer) {
    m_nPollTimer = 0;
    const int pending = m_nPendingRun;
    // A pending value of 0 means that OnCancel dropped the request while the poll timer was still
    // running.
    if (pending == 0 || !IsWindow() || !m_pWorker) return;
    // A run that ended without a stop (it was not cancelled) is joined
    // here, so that the worker counts as idle.
    if (!m_pWorker->IsRunning() && !m_pWorker->IsIdle()) m_pWorker->Stop();
    if (!m_pWorker->IsIdle()) {
      m_nPollTimer = StartTimer(kPollMs, this);
      return;
    }
    // Cleared before the start, because the report and completion handlers drop what they receive
    // while it is set.
    m_nPendingRun = 0;
    if (pending == 1) m_pWorker->StartCheck();
    if (pending == 6) m_pWorker->StartRepair();
    return;
  }
  if (timerId != m_nAnimTimer) return;
  m_nAnimTimer = 0;
  const int steps = m_nAnimDuration / static_cast<int>(kAnimStepMs);
  ++m_nAnimTick;
  // A duration of 2000 gives 40 steps, so tick 10 posts 25 percent. Past the last step nothing is
  // posted, but the timer goes on until StopAnimation.
  if (steps > 0 && m_nAnimTick <= steps) PostProgress(m_nCurItem, m_nAnimTick * 100 / steps);
  m_nAnimTimer = StartTimer(kAnimStepMs, this);
}

void GameRepairWnd::RunWhenIdle(int mode) {
  if (m_pWorker->IsIdle()) {
    if (mode == 1) m_pWorker->StartCheck();
    if (mode == 6) m_pWorker->StartRepair();
    return;
  }
  // The earlier run is still ending (a cancel lets its current item
  // finish): the window stays busy and starts once it has ended.
  m_nPendingRun = mode;
  if (!m_nPollTimer) m_nPollTimer = StartTimer(kPollMs, this);
}

// Does nothing for modes 3 and 4, without a window, or once OnDestroy has released the worker.
// Modes 1 and 6 start a run, 2 and 7 show a cancelled one, 5 and 8 close a finished one.
void GameRepairWnd::SetMode(int mode) {
  if (!IsWindow() || !m_pWorker || mode == 3 || mode == 4) return;
  m_nMode = mode;
  const BackstageLook* back = BackstageOf(mode);
  auto show_backstage = [this, back](const wchar_t* pos) {
    if (pos) Attr(L"btnBackstage", L"pos", pos);
    if (back) {
      Attr(L"btnBackstage", L"skin", back->skin);
      Text(L"btnBackstage", back->label);
    }
    Show(L"btnBackstage", true);
  };
  switch (mode) {
    case 1: {
      m_bCancelRequested = false;
      m_nCurItem = 0;
      Attr(L"repairRunIco", L"skin", L"gamerpairIcoRunCheck");
      show_backstage(nullptr);
      if (m_pBar) {
        m_pBar->SetRange(0, 500);
        m_pBar->SetPos(0);
      }
      Show(L"bar", true);
      Text(L"cancelDiagnosis", L"取消诊断");
      Show(L"cancelDiagnosis", true);
      SetTipText(1, 1);
      Show(L"repairTipCaption1", true);
      for (const wchar_t* name : {L"repairTipCaption2", L"repairTipCaptionCancelNum1",
                                  L"repairTipCaptionCancelNum2", L"repairTipCaptionCompleteNum1",
                                  L"repairTipCaptionCompleteNum2", kIELink}) {
        Show(name, false);
      }
      m_nProblems = 0;
      for (int i = 1; i <= 4; ++i) {
        if (DM::DUIWindow* box = Find(kChecks[i])) {
          box->DM_SetCheck(true);
          box->DM_SetVisible(false, true);
        }
      }
      // Undoes what the last run left: rows return to item order, since ArrangeRows may have moved
      // them, and the selection becomes true to match the boxes checked above.
      for (int i = 1; i <= 5; ++i) {
        m_nState[i] = 0;
        ShowItemState(i, 0);
        Attr(kRows[i], L"pos", kRowPos[i]);
        m_nProgress[i] = 0;
        m_bSelected[i] = true;
      }
      HideBusy();
      RunWhenIdle(1);
      break;
    }
    case 2:
      Attr(L"repairRunIco", L"skin", L"gamerpairIcoRunCheckCanceled");
      show_backstage(nullptr);
      Show(L"bar", false);
      Show(L"cancelDiagnosis", false);
      Text(L"repairTipCaption1", L"诊断已取消，可能无法解决游戏中遇到的问题");
      Text(L"repairTipCaption2", L"共诊断   项    发现   项问题");
      Show(L"repairTipCaption1", true);
      Show(L"repairTipCaption2", true);
      HideBusy();
      // m_nCurItem is the item that was cancelled, so one less was finished: a cancel at item 3
      // shows 2, and one before the first report shows 0.
      Text(L"repairTipCaptionCancelNum1", std::to_wstring(m_nCurItem > 0 ? m_nCurItem - 1 : 0));
      Text(L"repairTipCaptionCancelNum2", std::to_wstring(m_nProblems));
      Show(L"repairTipCaptionCancelNum1", true);
      Show(L"repairTipCaptionCancelNum2", true);
      break;
    case 5:
      m_nSelected = m_nProblems;
      // Ends the finished check run while the window is still on it, so that the worker is idle
      // and a repair can start without polling.
      m_pWorker->Stop();
      ShowWindow(SW_SHOW);
      if (AllNormal()) {
        SetPage(3);
        break;
      }
      Attr(L"repairRunIco", L"skin", L"gamerpairIcoRunCheckComplete");
      show_backstage(L"400,30,@140,@38");
      Show(L"cancelDiagnosis", false);
      for (int i = 1; i <= 4; ++i) Show(kChecks[i], m_nState[i] != 10);
      SetTipText(5, 0);
      Show(L"bar", false);
      Text(L"repairTipCaption2", L"已选择   项进行修复");
      Show(L"repairTipCaption2", true);
      Text(L"repairTipCaptionCompleteNum1", std::to_wstring(m_nProblems));
      Text(L"repairTipCaptionCompleteNum2", std::to_wstring(m_nSelected));
      Show(L"repairTipCaptionCompleteNum1", true);
      Show(L"repairTipCaptionCompleteNum2", true);
      m_pWorker->SetRepairList(m_nState, m_bSelected, false);
      ArrangeRows();
      break;
    case 6: {
      m_bCancelRequested = false;
      m_nRepaired = 0;
      for (int i = 1; i <= 5; ++i) m_nProgress[i] = 0;
      Attr(L"repairRunIco", L"skin", L"gamerpairIcoRunRepair");
      show_backstage(L"440,30,@100,@38");
      Text(L"cancelDiagnosis", L"取消修复");
      Show(L"cancelDiagnosis", true);
      Show(L"bar", true);
      HideBusy();
      for (const wchar_t* name : {L"repairTipCaption2", L"repairTipCaptionCancelNum1",
                                  L"repairTipCaptionCancelNum2", L"repairTipCaptionCompleteNum1",
                                  L"repairTipCaptionCompleteNum2"}) {
        Show(name, false);
      }
      for (int i = 1; i <= 4; ++i) {
        if (m_nState[i] != 10) ShowItemState(i, 0);
      }
      // A repeat after a cancel skips this and goes on with the list the worker already has.
      if (!m_bRepeatRepair) m_pWorker->SetRepairList(m_nState, m_bSelected, true);
      if (m_pBar) {
        // One hundred per chosen item, so two chosen give 200. The bar position is the sum of
        // m_nProgress, which is why those values were zeroed above.
        m_pBar->SetRange(0, m_nSelected * 100);
        m_pBar->SetPos(0);
      }
      ArrangeRows();
      // Comes after the waiting texts, so that an unselected item ends up shown as ignored (30).
      for (int i = 1; i <= 4; ++i) {
        if (!m_bSelected[i]) ShowItemState(i, 30);
        Show(kChecks[i], false);
      }
      RunWhenIdle(6);
      break;
    }
    case 7:
      Attr(L"repairRunIco", L"skin", L"gamerpairIcoRunCheckCanceled");
      show_backstage(L"440,30,@100,@38");
      Show(L"cancelDiagnosis", false);
      Show(L"bar", false);
      Text(L"repairTipCaption2", L"共修复   项    还有   项问题待修复");
      Show(L"repairTipCaption2", true);
      SetTipText(7, 0);
      Show(L"repairTipCaption1", true);
      Text(L"repairTipCaptionCancelNum1", std::to_wstring(m_nRepaired));
      Text(L"repairTipCaptionCancelNum2", std::to_wstring(m_nSelected - m_nRepaired));
      Show(L"repairTipCaptionCancelNum1", true);
      Show(L"repairTipCaptionCancelNum2", true);
      break;
    case 8:
      // The run is ended and page 3 set before the window is shown, so one hidden for a background
      // repair comes back on its end page.
      m_pWorker->Stop();
      SetPage(3);
      ShowWindow(SW_SHOW);
      break;
    default:
      break;
  }
  if (IsWindow()) RedrawAll();
}

bool GameRepairWnd::OnUpdateProgress(EventSender* /*sender*/, Bundle& data) {
  const int item = data.getInt(L"nItem", 0);
  if (item < 1 || item > 5) return true;
  int percent = data.getInt(L"", 0);
  if (percent > 100) percent = 100;
  // An item's progress never goes back: a late tick of 60 after the final 100 changes nothing.
  if (percent > m_nProgress[item]) m_nProgress[item] = percent;
  int sum = 0;
  for (int i = 1; i <= 5; ++i) sum += m_nProgress[i];
  if (m_pBar) {
    m_pBar->SetPos(sum);
    m_pBar->DM_Invalidate();
  }
  return true;
}

bool GameRepairWnd::OnCheckComplete(EventSender* /*sender*/, Bundle& /*data*/) {
  if (m_nPendingRun) return true;  // the end of a run that was cancelled earlier
  StopAnimation();
  SetMode(5);
  return true;
}

bool GameRepairWnd::OnRepairComplete(EventSender* /*sender*/, Bundle& /*data*/) {
  if (m_nPendingRun) return true;
  StopAnimation();
  SetMode(8);
  return true;
}

// The item and state arguments are filled even when the answer is false, but m_nCurItem and
// m_nState change only for an accepted report.
bool GameRepairWnd::ReadReport(Bundle& data, int& item, int& state) {
  item = data.getInt(L"CurruntItem", 0);
  state = data.getInt(L"ItemState", 0);
  if (item < 1 || item > 5 || state == 0) return false;
  // While a new run waits for the old one to end, the old run's last
  // reports belong to nobody.
  if (m_nPendingRun) return false;
  m_nCurItem = item;
  m_nState[item] = state;
  return true;
}

void GameRepairWnd::ShowReport(int item, int state, const ReportKind& kind) {
  if (state == kind.busy) StartAnimation(item);
  ShowItemState(item, state);
  // For a run in progress it is this report, not the click in OnCancel, that moves the window to
  // mode 2 or 7.
  if (state == kind.cancelled) {
    SetMode(kind.cancel_mode);
    return;
  }
  if (state == kind.busy) {
    ShowOnlyBusy(item);
    SetTipText(kind.caption, item);
    return;
  }
  HideBusy();
  // An end state: checked (10, 11, 12), repaired (41), or the problem state
  // of an item whose deletion left it in place.
  if (state == 10 || state == 11 || state == 12 || state == 41) {
    StopAnimation();
    // Fills the item's share of the bar however far its animation had got.
    PostProgress(item, 100);
  }
}

bool GameRepairWnd::OnCheckMidway(EventSender* /*sender*/, Bundle& data) {
  int item = 0, state = 0;
  // ReadReport stands first in the condition, so a report outside mode 1 is still stored, but
  // neither counted as a problem nor shown.
  if (!ReadReport(data, item, state) || m_nMode != 1) return true;
  if (state == 11 || state == 12) ++m_nProblems;
  ShowReport(item, state, ReportKind{1, 20, 2, 1});
  return true;
}

bool GameRepairWnd::OnRepairMidway(EventSender* /*sender*/, Bundle& data) {
  int item = 0, state = 0;
  if (!ReadReport(data, item, state)) return true;
  if (state == 41) ++m_nRepaired;
  ShowReport(item, state, ReportKind{40, 42, 7, 6});
  return true;
}

bool GameRepairWnd::OnStopThread(EventSender* /*sender*/, Bundle& data) {
  // The window's own requests (a cancel, the exit) pass; what is left in
  // mode 1 with an idle worker is a check thread that could not start.
  if (data.getInt(L"exit", 0) == 1 || m_bCancelRequested || m_nPendingRun || !m_pWorker) {
    return true;
  }
  if (m_nMode != 1 || !m_pWorker->IsIdle()) return true;
  ShowStartFailure();
  return true;
}

void GameRepairWnd::ShowStartFailure() {
  DMLOG(3, L"[gamerepair] the check could not start; showing the failure page");
  StopAnimation();
  m_bStartFailed = true;
  SetPage(3);
  Show(L"contactCustomerService", true);
  ShowWindow(SW_SHOW);
}

// With a run in progress this only asks for the stop: both buttons stay hidden until the cancel
// report brings the next mode. Before the first report m_nCurItem is 0, which ShowItemState
// ignores.
void GameRepairWnd::OnCancel() {
  Text(L"repairTipCaption1", L"正在取消……");
  ShowItemState(m_nCurItem, 20);
  Show(L"cancelDiagnosis", false);
  Show(L"btnBackstage", false);
  if (m_nMode == 1) {
    Report(L"click/lby_cb/cb_gmresotre/cb_gmresotre_qxzd", L"点击/客户端/游戏修复/取消诊断");
  } else if (m_nMode == 6) {
    Report(L"click/lby_cb/cb_gmresotre/cb_gmresotre_qxxf", L"点击/客户端/游戏修复/取消修复");
  }
  if ((m_nMode == 1 || m_nMode == 6) && m_pWorker) {
    if (m_nPendingRun) {
      // Nothing runs yet for this request: it is simply dropped.
      m_nPendingRun = 0;
      SetMode(m_nMode == 1 ? 2 : 7);
    } else if (!m_pWorker->IsIdle()) {
      // Set before the event is fired, because OnStopThread subscribes to the same event and uses
      // this flag to tell a cancel from a failed start.
      m_bCancelRequested = true;
      EventGlobal::fireEvent(kStopThread);
    }
  }
  if (IsWindow()) RedrawAll();
}

void GameRepairWnd::OnBackstage() {
  const BackstageLook* look = BackstageOf(m_nMode);
  if (!look) return;
  Report(look->report_key, look->report_label);
  // Modes 1 and 6 only hide the window and leave the run alone; mode 5 or 8 shows it again at
  // completion.
  switch (m_nMode) {
    case 1:
      ShowWindow(SW_HIDE);
      KvContainHall::Get().ShowTrayBalloon(L"正在为你后台诊断...", 3000);
      break;
    case 2:
      SetMode(1);
      break;
    case 5:
      SetMode(6);
      break;
    case 6:
      ShowWindow(SW_HIDE);
      KvContainHall::Get().ShowTrayBalloon(L"正在为你后台修复...", 3000);
      break;
    case 7:
      // Must come before SetMode(6), which tests it to decide whether the worker's list is
      // rebuilt.
      m_bRepeatRepair = true;
      SetMode(6);
      break;
    default:
      break;
  }
}

// Adjusts the count by differences: with 3 chosen, clearing one box gives 2. The hidden boxes of
// normal items stay checked and so add no difference.
void GameRepairWnd::OnSelectionChanged() {
  int checked = 0;
  for (int i = 1; i <= 4; ++i) {
    DM::DUIWindow* box = Find(kChecks[i]);
    const bool now = box && box->DM_IsChecked();
    if (now != m_bSelected[i]) checked += now ? 1 : -1;
    m_bSelected[i] = now;
  }
  m_nSelected += checked;
  Text(L"repairTipCaptionCompleteNum2", std::to_wstring(m_nSelected));
  Show(L"repairTipCaptionCompleteNum2", true);
}

// Takes command events only and matches control names without regard to case; DM_ECODE_FAIL is the
// answer for whatever is not handled here.
DM::DMCode GameRepairWnd::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (!pEvt || pEvt->GetEventID() != DM::DMEventCmdArgs::EventID) return DM::DM_ECODE_FAIL;
  const wchar_t* name = pEvt->m_szNameFrom;
  auto is = [name](const wchar_t* other) { return _wcsicmp(name, other) == 0; };
  if (is(L"closebutton") || is(L"btnComplete")) {
    DestroyWindow();
  } else if (is(L"btnOk")) {
    Report(L"click/lby_cb/cb_gmresotre/cb_gmresotre_lijzd", L"点击/客户端/游戏修复/立即诊断");
    SetPage(2);
  } else if (is(L"reDiagnosis")) {
    Report(L"click/lby_cb/cb_gmresotre/cb_gmresotre_cxzd", L"点击/客户端/游戏修复/重新诊断");
    SetPage(2);
  } else if (is(L"btnBackstage")) {
    OnBackstage();
  } else if (is(L"cancelDiagnosis")) {
    OnCancel();
  } else if (is(L"contactCustomerService")) {
    EventGlobal::fireEvent("GSEVT_OPENCUSTOMSERVICE");
  } else if (is(kChecks[1]) || is(kChecks[2]) || is(kChecks[3]) || is(kChecks[4])) {
    OnSelectionChanged();
  } else if (is(kIELink)) {
    const std::wstring url = CfgUrl(L"urlUpdataIEVersion");
    if (url.empty() || !OpenUrlInBrowser(url)) {
      DMLOG(3, L"[gamerepair] the browser download page could not be opened");
    }
  } else {
    return DM::DM_ECODE_FAIL;
  }
  return DM::DM_ECODE_OK;
}

// Subscriptions and timers go first, so that no report or tick can change the mode while the
// worker is being given up.
void GameRepairWnd::OnDestroy() {
  EventGlobal::removeEventIfThis(this);
  StopAnimation();
  if (m_nPollTimer) StopTimer(m_nPollTimer);
  m_nPollTimer = 0;
  m_pBar = nullptr;
  if (m_pWorker) {
    // The flag first, so the run ends after its current step whatever
    // happens to the request; the join happens off the UI thread.
    m_pWorker->RequestStop();
    Bundle exit;
    exit.putInt(L"exit", 1);
    if (!EventGlobal::fireEvent(kStopThread, exit)) {
      // No bus thread to serve it: end the run here (one step at most).
      m_pWorker->Stop();
      EventGlobal::removeEvent(kStopThread, m_pWorker.get());
    }
    m_pWorker.reset();
  }
  SetMsgHandled(FALSE);
}

// The event goes out last, after the base class has done its own final work.
void GameRepairWnd::OnFinalMessage(HWND hWnd) {
  DM::DMHWnd::OnFinalMessage(hWnd);
  EventGlobal::fireEvent("GSEVT_GAMEREPAIR_WINDOWDESTROY");
}
