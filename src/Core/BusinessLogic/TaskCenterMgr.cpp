/*
 * Asks the task service for the user's tasks and shows their number in the icon window, with a
 * notice for some of them. Login starts a request and the poll timer; a refresh event or switching
 * on starts a short delay that ends in a request too. OnCompleted only turns the reply into an
 * event, and OnReqReturn handles it on the UI thread, where the task list, the timers and the
 * window are used. One request at most is pending, known by its serial, and Init must have
 * connected the events before anything arrives.
 */
#include "TaskCenterMgr.h"

#include <utility>

#include "CArray.h"
#include "DMLogDispatch.h"
#include "JSObject.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvTabMgr.h"
#include "KvXmlKeys.h"
#include "LoginUserInfo.h"
#include "TaskCenterWnd.h"
#include "UserConfigMgr.h"

namespace {

const char kEvtReqReturn[] = "GSEVT_TASKCENTER_REQRETURN";
const wchar_t kKeyRequest[] = L"httpreq";
const wchar_t kKeyStatus[] = L"status";
const wchar_t kKeyResponse[] = L"response";

// 0 means the period constants of the class apply.
unsigned g_pollMsForTesting = 0;
unsigned g_refreshMsForTesting = 0;

}  // namespace

TaskCenterMgr::TaskCenterMgr() = default;

TaskCenterMgr::~TaskCenterMgr() {
  // A manager that never saw Uninit (a failed start) leaves nothing behind.
  EventGlobal::removeEventIfThis(this);
  StopTimers();
  m_pRequest.reset();
  m_pTaskCenterWnd.Release();
}

void TaskCenterMgr::SetPeriodsForTesting(unsigned poll_ms, unsigned refresh_ms) {
  g_pollMsForTesting = poll_ms;
  g_refreshMsForTesting = refresh_ms;
}

void TaskCenterMgr::Init() {
  EventGlobal::connectUiEvent("GSEVT_LOGIN_SUCCESS", this, &TaskCenterMgr::OnLoginSuccess);
  EventGlobal::connectUiEvent(kEvtReqReturn, this, &TaskCenterMgr::OnReqReturn);
  EventGlobal::connectUiEvent("GSEVT_TASKCENTER_ENABLE", this, &TaskCenterMgr::OnEnable);
  EventGlobal::connectUiEvent("GSEVT_TASKCENTER_REFRESH", this, &TaskCenterMgr::OnRefresh);
}

void TaskCenterMgr::Uninit() {
  // Disconnected first, so no event can start a timer or a request while the rest is taken down.
  EventGlobal::removeEventIfThis(this);
  StopTimers();
  // Freeing the request cancels it and waits for a completion that runs;
  // its re-fired reply finds no connection.
  m_pRequest.reset();
  m_nRequestSerial = 0;
  if (m_pTaskCenterWnd && m_pTaskCenterWnd->IsWindow()) m_pTaskCenterWnd->DestroyWindow();
  m_pTaskCenterWnd.Release();
}

bool TaskCenterMgr::IsShowTaskCenter() {
  KvMainImpl* impl = KvMain::CurrentImpl();
  // Without a user configuration the task center counts as shown, the same default as for a
  // setting not yet written.
  if (impl == nullptr || !impl->m_pUserCfgMgr) return true;
  return impl->m_pUserCfgMgr->ReadBool(L"Setting", L"ShowTaskCenter", true);
}

void TaskCenterMgr::SetShowTaskCenter(bool show) {
  // An unchanged switch writes nothing and asks for nothing.
  if (show == IsShowTaskCenter()) return;
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (impl == nullptr || !impl->m_pUserCfgMgr ||
      !impl->m_pUserCfgMgr->WriteBool(L"Setting", L"ShowTaskCenter", show)) {
    DMLOG(4, L"[taskcenter] the task-center switch could not be stored");
  }
  UpdateTaskCenterWnd();
  // The window has just been updated from the tasks already known; the delayed request brings
  // newer ones.
  if (show) StartRefreshTimer();
  UpdateHomeParam(show);
}

void TaskCenterMgr::UpdateHomeParam(bool on) {
  KvMainImpl* impl = KvMain::CurrentImpl();
  if (impl == nullptr || !impl->m_pTabMgr) return;
  // The array holds bare pointers; string literals live as long as the program, so they stay valid
  // however long they are used.
  DM::CArray<const wchar_t*> values;
  values.Add(on ? L"1" : L"0");
  impl->m_pTabMgr->UpdateHomeParams(L"taskremind", values);
}

void TaskCenterMgr::StartPollTimer() {
  // Stopping the old timer keeps a single poll running, so a second login restarts the period
  // instead of doubling the requests.
  if (m_nPollTimer) StopTimer(m_nPollTimer);
  m_nPollTimer = StartTimer(g_pollMsForTesting ? g_pollMsForTesting : kPollPeriodMs, this);
}

void TaskCenterMgr::StartRefreshTimer() {
  // Each call restarts the delay, so a burst of refresh events ends in one request, sent after the
  // last of them.
  if (m_nRefreshTimer) StopTimer(m_nRefreshTimer);
  m_nRefreshTimer =
      StartTimer(g_refreshMsForTesting ? g_refreshMsForTesting : kRefreshDelayMs, this);
}

void TaskCenterMgr::StopTimers() {
  if (m_nPollTimer) StopTimer(m_nPollTimer);
  if (m_nRefreshTimer) StopTimer(m_nRefreshTimer);
  m_nPollTimer = 0;
  m_nRefreshTimer = 0;
}

void TaskCenterMgr::OnTimerExpired(unsigned int timerId) {
  // 0 is the mark for no timer, so it must not match an idle member.
  if (timerId != 0 && timerId == m_nPollTimer) {
    // Cleared because the timer has fired; StartPollTimer would otherwise stop an id that is
    // spent. The poll goes on whether or not the request could be sent.
    m_nPollTimer = 0;
    RequestTasks();
    StartPollTimer();
  } else if (timerId != 0 && timerId == m_nRefreshTimer) {
    m_nRefreshTimer = 0;
    RequestTasks();
  }
}

bool TaskCenterMgr::OnLoginSuccess(EventSender*, Bundle&) {
  // The icon goes at once, and a reply that lists tasks brings it back through
  // UpdateTaskCenterWnd.
  if (m_pTaskCenterWnd) m_pTaskCenterWnd->HideWnd();
  RequestTasks();
  StartPollTimer();
  UpdateHomeParam(IsShowTaskCenter());
  return true;
}

bool TaskCenterMgr::OnEnable(EventSender*, Bundle& data) {
  // An event without the value counts as switching off.
  SetShowTaskCenter(data.getInt(XML_ENABLE, 0) != 0);
  return true;
}

bool TaskCenterMgr::OnRefresh(EventSender*, Bundle&) {
  StartRefreshTimer();
  return true;
}

void TaskCenterMgr::RequestTasks() {
  // The request out is freed here, once; its reply, should it still come,
  // names a serial that is no longer pending and is dropped.
  m_pRequest.reset();
  m_nRequestSerial = 0;
  KvMainImpl* impl = KvMain::CurrentImpl();
  const std::wstring url =
      impl && impl->m_pCfgMgr ? impl->m_pCfgMgr->GetUrl(L"hallTaskRemind") : std::wstring();
  if (url.empty()) {
    DMLOG(3, L"[taskcenter] no address for \"hallTaskRemind\"; no tasks asked");
    return;
  }
  std::unique_ptr<HttpReqEx> request(new HttpReqEx(nullptr, false));
  request->SetOwner(this);
  request->SetHeader("Accept-Charset", "utf-8,gb2312");
  request->SetHeader("Connection", "Keep-Alive");
  request->SetHeader("Cookie", KVBASE::w2a(LoginUserInfo::GetInstance()->GetCookieString(),
                                           KVBASE::kCodePageUtf8));
  // A completion only queues an event for this thread, so the request is
  // filed in time however fast it comes.
  if (request->Send("GET", KVBASE::w2a(url, KVBASE::kCodePageUtf8), 1) == 0) {
    DMLOG(4, L"[taskcenter] the task request was not sent");
    return;
  }
  // Filed only after a successful send. A request that was not sent is freed with the local
  // pointer and leaves the serial at 0. The serial is read before the move, which empties request.
  m_nRequestSerial = request->GetSerial();
  m_pRequest = std::move(request);
}

// Touches no member of the manager. The serial, status and body are copied into the event, so
// OnReqReturn needs nothing from a request that may be freed by then.
void TaskCenterMgr::OnCompleted(HttpReqEx* request) {
  Bundle data;
  data.putInt64(kKeyRequest, request->GetSerial());
  const int status = request->GetStatus();
  data.putInt(kKeyStatus, status);
  // The body is passed on for status 200 only; OnReqReturn does not read it for any other.
  if (status == 200) data.putString(kKeyResponse, request->GetResponse());
  DMLOG(2, L"[httpreq] task reply %u: status %d", request->GetSerial(), status);
  EventGlobal::fireEvent(kEvtReqReturn, &data);
}

bool TaskCenterMgr::OnReqReturn(EventSender*, Bundle& data) {
  const unsigned serial = static_cast<unsigned>(data.getInt64(kKeyRequest, 0));
  // If request 7 was replaced by request 8, the late reply of 7 does not match and can't overwrite
  // newer tasks. Serial 0 means that the event carried none.
  if (serial == 0 || serial != m_nRequestSerial || !m_pRequest) {
    DMLOG(2, L"[taskcenter] reply %u is for no pending request; dropped", serial);
    return true;
  }
  // Cleared before the reply is used, so a second event with the same serial is dropped.
  m_pRequest.reset();
  m_nRequestSerial = 0;
  const int status = data.getInt(kKeyStatus, 0);
  if (status != 200) {
    DMLOG(3, L"[taskcenter] the task service answered HTTP %d; the tasks stay as they were",
          status);
    return true;
  }
  // From here the old tasks are gone. A reply with HTTP 200 but an unusable body therefore empties
  // the list and hides the icon, while another HTTP status, handled above, keeps both.
  m_vecTasks.clear();
  if (!ParseTasks(data.getString(kKeyResponse), m_vecTasks)) {
    DMLOG(3, L"[taskcenter] the task reply lists no tasks (no JSON, a status other than 200 "
             L"or no \"data\")");
  }
  UpdateTaskCenterWnd();
  if (!m_pTaskCenterWnd) return true;
  // Copied: a notice's handlers must not see the list change under them.
  const std::vector<TaskCenterItem> tasks = m_vecTasks;
  for (const TaskCenterItem& task : tasks) {
    // Only tasks whose status text is "1" raise a notice; the others just add to the number on the
    // icon.
    if (task.status == L"1") m_pTaskCenterWnd->AddPopWnd(task.taskId, task.title, task.source);
  }
  return true;
}

// The body has a status of its own besides the HTTP one, and it must be the integer 200. A body
// {"status":200,"data":[{"taskId":5,"status":"1"}]} gives one task with taskId 5, status "1" and
// the other texts empty. An empty "data" array is a success with no tasks; on failure tasks is
// left empty.
bool TaskCenterMgr::ParseTasks(const std::string& body, std::vector<TaskCenterItem>& tasks) {
  tasks.clear();
  JSObject doc;
  if (body.empty() || !doc.jsonParse(body)) return false;
  JSHandle status = doc["status"];
  if (!status.isInt() || status.toInt() != 200) return false;
  JSHandle list = doc["data"];
  if (!list.isArray()) return false;
  const size_t size = list.arraySize();
  for (size_t i = 0; i < size; ++i) {
    JSHandle element = list[i];
    // A fresh record per element: a field the element lacks stays empty
    // instead of keeping the element before's (an award address, above
    // all, must belong to its own task).
    TaskCenterItem task;
    if (element["taskId"].isInt()) task.taskId = element["taskId"].toInt();
    // Pairs a JSON key with the member it fills, so a further text field needs just one more row
    // in the table.
    struct Field {
      const char* key;
      std::wstring TaskCenterItem::*member;
    };
    static const Field kFields[] = {
        {"title", &TaskCenterItem::title},       {"prizeInfo", &TaskCenterItem::prizeInfo},
        {"source", &TaskCenterItem::source},     {"gameId", &TaskCenterItem::gameId},
        {"serverId", &TaskCenterItem::serverId}, {"pid", &TaskCenterItem::pid},
        {"status", &TaskCenterItem::status},
    };
    for (const Field& field : kFields) {
      JSHandle value = element[field.key];
      // Only JSON strings are taken: a number under one of these keys leaves the field empty, and
      // a status sent as the number 1 raises no notice.
      if (value.isString()) task.*field.member = value.toStringW();
    }
    tasks.push_back(std::move(task));
  }
  return true;
}

void TaskCenterMgr::UpdateTaskCenterWnd() {
  if (!IsShowTaskCenter()) {
    // Switched off, an existing window is hidden and kept, and none is made.
    if (m_pTaskCenterWnd && m_pTaskCenterWnd->IsWindow()) m_pTaskCenterWnd->HideWnd();
    return;
  }
  // The object can outlive its window, for example when the window was destroyed from outside. A
  // new object is then made instead of using the old one again.
  if (!m_pTaskCenterWnd || !m_pTaskCenterWnd->IsWindow()) {
    m_pTaskCenterWnd.Release();
    m_pTaskCenterWnd.Attach(new TaskCenterWnd());
    m_pTaskCenterWnd->Create();
  }
  const int count = static_cast<int>(m_vecTasks.size());
  // Set before showing, so the icon appears with the new number.
  m_pTaskCenterWnd->SetTaskNum(count);
  if (count > 0) {
    m_pTaskCenterWnd->ShowWnd();
  } else {
    m_pTaskCenterWnd->HideWnd();
  }
}
