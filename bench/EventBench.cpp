// Event bus figures, each beside a reference measured in the same run:
//  - synchronous dispatch cost per subscriber, next to a plain loop of
//    std::function calls into the same kind of member function;
//  - UI-queue delivery cost per event (fire, queue, wake-up, delivery), next
//    to a PostMessage/GetMessage/DispatchMessage round trip.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "BenchClock.h"
#include "EventGlobal.h"

namespace {

using kvbench::Seconds;

class Subscriber {
 public:
  bool slotCount(EventSender*, Bundle& data) {
    // Looking up N in the payload makes each call do a little real work, on the bus and in the
    // reference alike. With N = 1 the low bit is 1, so count rises by one per call.
    count += static_cast<unsigned>(data.getInt(L"N")) & 1u;
    ++calls;
    return true;
  }
  unsigned count = 0;
  unsigned calls = 0;
};

// Times fires × subscribers calls through the bus, then the same number through a plain loop over
// the same objects. Each subscriber is therefore called twice per fire in total: 10 subscribers
// and 50,000 fires print 1,000,000 calls.
void SyncFigure(int subscribers, int fires) {
  // The bus is given raw pointers, so each subscriber has its own heap block and keeps its address
  // when the vector grows.
  std::vector<std::unique_ptr<Subscriber>> subs;
  for (int i = 0; i < subscribers; ++i) {
    subs.emplace_back(new Subscriber);
    EventGlobal::connectEvent("GSEVT_BENCH_SYNC", subs.back().get(), &Subscriber::slotCount);
  }
  Bundle payload;
  payload.putInt(L"N", 1);
  // Used by the reference loop alone, which needs a sender to pass to slotCount; fireEvent is
  // given just the name and the payload.
  EventSender sender("GSEVT_BENCH_SYNC", EVENT_DELIVERY_SYNC);

  double t0 = Seconds();
  for (int f = 0; f < fires; ++f) EventGlobal::fireEvent("GSEVT_BENCH_SYNC", &payload);
  double bus = Seconds() - t0;

  std::vector<std::function<bool(EventSender*, Bundle&)>> plain;
  for (auto& s : subs) {
    Subscriber* p = s.get();
    plain.emplace_back([p](EventSender* e, Bundle& d) { return p->slotCount(e, d); });
  }
  t0 = Seconds();
  for (int f = 0; f < fires; ++f) {
    for (auto& fn : plain) fn(&sender, payload);
  }
  double ref = Seconds() - t0;

  unsigned calls = 0;
  for (auto& s : subs) calls += s->calls;
  // The connections point into subs, so they are removed before subs is destroyed on return.
  EventGlobal::removeEvent("GSEVT_BENCH_SYNC");
  // Seconds to nanoseconds per single call; the product is taken in double so that large counts
  // cannot overflow an int.
  double per = bus * 1e9 / (static_cast<double>(fires) * subscribers);
  double perRef = ref * 1e9 / (static_cast<double>(fires) * subscribers);
  std::printf(
      "sync dispatch, %d subscribers: %.1f ns per subscriber  (reference: std::function call "
      "%.1f ns; %u calls)\n",
      subscribers, per, perRef, calls);
}

LRESULT CALLBACK CountingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_APP + 7) {
    // The window's user data holds the address of UiFigure's counter. It is set after the window
    // is created, so messages sent during creation must not come this way; they go to
    // DefWindowProcW.
    ++*reinterpret_cast<unsigned*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void UiFigure(int events) {
  Subscriber sub;
  EventGlobal::connectUiEvent("GSEVT_BENCH_UI", &sub, &Subscriber::slotCount);
  Bundle payload;
  payload.putInt(L"N", 1);
  double t0 = Seconds();
  // All events are queued before the first is delivered, so the figure covers a backlog being
  // drained, not one event at a time.
  for (int i = 0; i < events; ++i) EventGlobal::fireEvent("GSEVT_BENCH_UI", &payload);
  MSG msg;
  // GetMessageW blocks while the queue is empty; it returns 0 on WM_QUIT and -1 on an error, and
  // both end the loop early.
  while (sub.calls < static_cast<unsigned>(events) && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    DispatchMessageW(&msg);
  }
  double bus = Seconds() - t0;
  EventGlobal::removeEvent("GSEVT_BENCH_UI");

  // The reference posts in batches below the 10,000-message queue limit.
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &CountingProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"EventBenchWindow";
  RegisterClassExW(&wc);
  HWND wnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             wc.hInstance, nullptr);
  unsigned received = 0;
  SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&received));
  constexpr int kBatch = 5000;
  t0 = Seconds();
  // Each batch is drained before the next is posted: 20,000 events make four batches of 5,000.
  for (int done = 0; done < events; done += kBatch) {
    int n = events - done < kBatch ? events - done : kBatch;
    for (int i = 0; i < n; ++i) PostMessageW(wnd, WM_APP + 7, 0, 0);
    // received is never reset, so the target is a running total: 5,000 after the first batch,
    // 10,000 after the second.
    unsigned target = received + static_cast<unsigned>(n);
    while (received < target && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  }
  double ref = Seconds() - t0;
  DestroyWindow(wnd);

  std::printf(
      "UI-queue delivery: %.0f ns per event over %d events  (reference: PostMessage/GetMessage "
      "round trip %.0f ns; %u and %u delivered)\n",
      bus * 1e9 / events, events, ref * 1e9 / events, sub.calls, received);
}

}  // namespace

int main() {
  if (!EventGlobal::initEvent(0)) {
    std::printf("initEvent failed\n");
    return 1;
  }
  // Fires go down as subscribers go up, which keeps the runs at a similar size: 200,000, 500,000
  // and 500,000 bus calls.
  SyncFigure(1, 200000);
  SyncFigure(10, 50000);
  SyncFigure(100, 5000);
  UiFigure(20000);
  EventGlobal::removeAllEvents();
  EventGlobal::uninitEvent(0);
  return 0;
}
