// Benchmark of a micro-client install: the generated 50 MB package of the 7z
// benchmark (KV_BENCH_7Z_ARCHIVE) served by LobbyServices.exe, from
// MicroClientMgr::DownloadMC to "GSEVT_MC_DOWNLOADRESULT" (loopback
// download, MD5, paced unpacking on the download thread), beside the same
// three steps done natively in the same rounds: `curl -o`, `md5sum` and
// `7zz x -mmt1` (jobs of scripts/bench, see BenchNative.h). It prints both,
// per stage, and the throughput ratio; goal at least 0.5 of the reference.
//
// Meanwhile a second thread posts a message to the UI thread every 5 ms; the
// longest wait for its answer is printed (goal: within 50 ms throughout).
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "BenchClock.h"
#include "BenchNative.h"
#include "Bundle.h"
#include "EventGlobal.h"
#include "KvCodec.h"
#include "KvString.h"
#include "LobbyProcess.h"
#include "MicroClientMgr.h"
#include "TempDataRoot.h"

namespace {

using kvbench::Env;
using kvbench::Seconds;

constexpr UINT kProbe = WM_APP + 77;

// The UI thread's answers to the probe thread's messages.
struct Probe {
  // The poster thread reads stop and measuring and advances sent. longest and answered are touched
  // by the UI thread alone, so they need no atomics.
  std::atomic<bool> stop{false};
  std::atomic<bool> measuring{false};  // posts only while an install runs
  std::atomic<int> sent{0};
  // Post times by message number, which travels in lParam. Once all 65,536 slots are used, no more
  // probes are posted.
  double posted[1 << 16] = {};
  double longest = 0;
  int answered = 0;
};

struct Result {
  bool done = false;
  bool ok = false;
  bool OnResult(EventSender*, Bundle& data) {
    done = true;
    // A result without bSuc counts as a failure, since the default is 0.
    ok = data.getInt(L"bSuc", 0) == 1;
    return true;
  }
};

double Mib(double bytes) { return bytes / (1024.0 * 1024.0); }

}  // namespace

int main() {
  const std::wstring archive = Env(L"KV_BENCH_7Z_ARCHIVE");
  const std::wstring work = Env(L"KV_BENCH_WORK");
  if (archive.empty() || work.empty()) {
    std::printf("micro-client install: skipped (KV_BENCH_7Z_ARCHIVE or KV_BENCH_WORK is not set)\n");
    // Missing settings count as a skip, not a failure, hence exit code 0.
    return 0;
  }
  // The package's folder becomes the service's data folder, and the bare file name is later
  // appended to its URL: D:\pack\a.7z splits into D:\pack and a.7z.
  const std::wstring data_dir = archive.substr(0, archive.find_last_of(L'\\'));
  const std::wstring file = archive.substr(archive.find_last_of(L'\\') + 1);
  WIN32_FILE_ATTRIBUTE_DATA attr = {};
  if (!GetFileAttributesExW(archive.c_str(), GetFileExInfoStandard, &attr)) {
    std::printf("micro-client install: the package %ls is missing\n", archive.c_str());
    return 1;
  }
  // The size comes in two 32-bit halves; the high one counts units of 2^32 bytes.
  const double bytes = static_cast<double>(attr.nFileSizeLow) + 4294967296.0 * attr.nFileSizeHigh;

  kvtest::LobbyProcess lobby;
  if (!lobby.Start(data_dir, work + L"\\mcbench-port.txt", work + L"\\mcbench-lobby.log")) {
    std::printf("micro-client install: LobbyServices.exe did not start\n");
    return 1;
  }
  const std::wstring url = lobby.Url() + L"/" + file;

  kvtest::TempDataRoot root;
  EventGlobal::initEvent();
  McGameConfig config;
  config.id = L"bench";
  config.name = L"bench";
  config.ver = L"1";
  config.downFile = L"package.7z";
  config.downUrl = url;
  // Hashed here, before any clock starts, so working out the expected value is not part of the
  // measured install.
  config.md5 = KVBASE::MD5File(archive);
  config.runFile = L"bench.exe";

  // The post times alone take 512 KiB, so the probe lives on the heap and not on main's stack.
  Probe* probe = new Probe();
  const DWORD ui_thread = GetCurrentThreadId();
  MSG msg;
  // PostThreadMessageW fails for a thread without a message queue, and this call creates it before
  // the poster starts.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists
  std::thread poster([&] {
    while (!probe->stop) {
      // This thread is the only writer of sent, so a load here and a plain store below are enough.
      const int i = probe->sent.load();
      if (probe->measuring && i < (1 << 16)) {
        // The time must be stored before the message goes out, because the UI thread reads this
        // slot as soon as it takes the message.
        probe->posted[i] = Seconds();
        probe->sent = i + 1;
        PostThreadMessageW(ui_thread, kProbe, 0, static_cast<LPARAM>(i));
      }
      Sleep(5);
    }
  });

  kvbench::NativeJobs native;
  const int kRounds = 3;
  double ours_best = 0, ref_best = 0;
  MicroClientMgr::InstallTimes ours_stages;
  double ref_stages[3] = {0, 0, 0};
  bool ok = true, ref_ok = native.usable();
  // A failed install ends all rounds, while a failed reference job merely switches the reference
  // off for the rest.
  for (int round = 0; round < kRounds && ok; ++round) {
    // ---- ours ----
    kvtest::RemoveTree(MicroClientMgr::GetInstallFolder(config));
    MicroClientMgr* mgr = new MicroClientMgr();
    mgr->SetGameConfigsForTesting({config});
    Result result;
    EventGlobal::connectUiEvent("GSEVT_MC_DOWNLOADRESULT", &result, &Result::OnResult);
    const double t0 = Seconds();
    probe->measuring = true;
    mgr->DownloadMC(config);
    while (!result.done && Seconds() - t0 < 300) {
      // The 20 ms timeout lets the loop check the 300-second limit even when no message arrives.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Thread messages carry no window, so DispatchMessageW could not deliver them; they are
        // answered here.
        if (msg.message == kProbe && msg.hwnd == nullptr) {
          const double wait = Seconds() - probe->posted[msg.lParam];
          if (wait > probe->longest) probe->longest = wait;
          ++probe->answered;
          continue;
        }
        DispatchMessageW(&msg);
      }
    }
    const double t = Seconds() - t0;
    probe->measuring = false;
    // result is local to this round, so its connection has to go before it leaves scope.
    EventGlobal::removeEventIfThis(&result);
    ok = result.done && result.ok;
    if (ok && (ours_best == 0 || t < ours_best)) {
      ours_best = t;
      // The stage times are taken from the same run as the best total, so the printed parts belong
      // together.
      ours_stages = mgr->GetLastInstallTimesForTesting();
    }
    mgr->Uninit();
    mgr->Release();
    kvtest::RemoveTree(MicroClientMgr::GetInstallFolder(config));

    // ---- the reference: curl -o, md5sum, 7zz x -mmt1 ----
    if (ref_ok) {
      double s[3] = {0, 0, 0};
      native.Ask("clean", nullptr);
      // The steps run in order and stop at the first failure. curl fetches the same URL as the
      // install, so both downloads come from the same service.
      ref_ok = native.Ask("curl " + KVBASE::w2a(url), &s[0]) && native.Ask("md5sum", &s[1]) &&
               native.Ask("7zzcurl", &s[2]);
      native.Ask("clean", nullptr);
      const double total = s[0] + s[1] + s[2];
      // Rounds are compared by their sum: 1.0 + 0.2 + 2.0 s beats 0.8 + 0.2 + 2.5 s, although its
      // download was slower.
      if (ref_ok && (ref_best == 0 || total < ref_best)) {
        ref_best = total;
        for (int k = 0; k < 3; ++k) ref_stages[k] = s[k];
      }
    }
  }
  probe->stop = true;
  // The poster uses probe and ui_thread until it ends, so it is joined before probe is deleted.
  poster.join();
  lobby.Kill();
  EventGlobal::uninitEvent();

  const double mib = Mib(bytes);
  if (!ok) {
    std::printf("micro-client install: FAILED (no successful result)\n");
    return 1;
  }
  std::printf("micro-client install of a %.1f MiB package, DownloadMC to GSEVT_MC_DOWNLOADRESULT: %.2f s "
              "(%.1f MiB/s): download %.2f s, MD5 %.2f s, unpack %.2f s\n",
              mib, ours_best, mib / ours_best, ours_stages.download, ours_stages.md5, ours_stages.unpack);
  // The pause average is in milliseconds: 0.5 s over 400 pauses gives 1.25 ms. With no pauses it
  // prints 0 instead of dividing by zero.
  std::printf("  unpack: decoding %.2f s, of it %u pauses of Sleep(1) %.2f s (%.2f ms each), writing %.2f s\n",
              ours_stages.decoding, ours_stages.pauses, ours_stages.pausing,
              ours_stages.pauses ? ours_stages.pausing * 1000 / ours_stages.pauses : 0.0, ours_stages.writing);
  if (ref_ok && ref_best > 0) {
    std::printf("reference curl -o + md5sum + 7zz x -mmt1: %.2f s (%.1f MiB/s): download %.2f s, MD5 %.2f s, "
                "unpack %.2f s\n",
                ref_best, mib / ref_best, ref_stages[0], ref_stages[1], ref_stages[2]);
    // Both sides handle the same package, so the throughput ratio is the inverse of the time
    // ratio: 4 s for the reference and 5 s here give 0.80.
    std::printf("throughput ratio %.2f (goal >= 0.5)\n", ref_best / ours_best);
  } else {
    std::printf("reference: not run (KV_BENCH_NATIVE is not set, or curl, md5sum or 7zz failed)\n");
  }
  std::printf("UI thread: longest answer to a posted message %.1f ms over %d messages during the installs "
              "(goal <= 50 ms)\n",
              probe->longest * 1000, probe->answered);
  delete probe;
  return 0;
}
