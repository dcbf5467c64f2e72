// Start-up of the real hall: TzGame.exe with Korvane.dll against
// LobbyServices.exe (serving KV_BENCH_LOBBY_DATA), headless, as a user who
// starts it again: one start warms the machine, then five more over the same
// data root are measured. Each start's timing keys come from its usage
// report file (report\*.jsonl, "time/ClientInit/..."), the split of
// "CreateMainWindow" and "RunMainUI" (layout parse, skin decoding, fonts,
// paint, the rest) from the hall's log lines "[start] <measure> split".
// Prints the median of each over the five warm starts; the goal is "UILoad"
// at most 100 ms.
//
// KV_BENCH_HALL_BIN may name another folder holding TzGame.exe and the hall's
// modules (a build to compare with); the default is this program's folder.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "HallTestSupport.h"
#include "LobbyProcess.h"
#include "TempDataRoot.h"
#include "TestFiles.h"
#include "TestText.h"

namespace {

using kvtest::ReadFileBytes;

const int kWarmStarts = 5;
const char* const kKeys[] = {"UILoad", "LoadResPack", "InitGlobal", "CreateMainWindow", "RunMainUI"};
// The parts of a split, in the order of the hall's log line.
const char* const kSplit[] = {"layout", "skins", "fonts", "paint", "other"};
const size_t kSplitCount = sizeof(kSplit) / sizeof(kSplit[0]);
const double kGoalMs = 100.0;

std::wstring Env(const wchar_t* name) {
  wchar_t buf[4096];
  DWORD n = GetEnvironmentVariableW(name, buf, 4096);
  return (n > 0 && n < 4096) ? std::wstring(buf, n) : std::wstring();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

struct StartFigures {
  std::map<std::string, double> keys;  // "UILoad" -> ms
  // kSplit order, ms, of "CreateMainWindow" and "RunMainUI"; empty when
  // not logged.
  std::vector<double> split[2];
};
const char* const kSplitMeasures[] = {"CreateMainWindow", "RunMainUI"};

// The "[start] <measure> split" line of a hall's log.
std::vector<double> ReadSplit(const std::string& log, const char* measure) {
  std::vector<double> split;
  const std::string marker = std::string("[start] ") + measure + " split (ms):";
  size_t at = log.find(marker);
  if (at == std::string::npos) return split;
  const char* p = log.c_str() + at + marker.size();
  for (const char* name : kSplit) {
    std::string label = std::string(" ") + name + " ";
    const char* found = strstr(p, label.c_str());
    if (found == nullptr) return {};
    p = found + label.size();
    split.push_back(atof(p));
  }
  return split;
}

// One start of the hall, up to its start-up reports; the window is then
// closed as a user would. False when the hall did not get that far.
bool StartOnce(const std::wstring& bin, const kvtest::TempDataRoot& root, int round,
               StartFigures* out, std::string* why) {
  kvtest::RemoveTree(root.Sub(L"report\\"));
  const std::wstring args = L"-scmd default from_bench 0 -uid 1001 -oemid bench" +
                            std::to_wstring(GetCurrentProcessId()) + L"x" + std::to_wstring(round);
  kvtest::ChildProcess hall;
  const std::wstring host_out = root.Sub(L"host.txt");
  if (!hall.Start(bin + L"TzGame.exe", args, host_out, bin)) {
    *why = "TzGame.exe did not start";
    return false;
  }
  bool reported = false;
  const ULONGLONG begin = GetTickCount64();
  while (!reported && hall.IsRunning() && GetTickCount64() - begin < 60000) {
    for (const auto& event : halltest::ReadReports(root)) {
      if (event["key"].toString() == "time/ClientInit/RunMainUI") reported = true;
    }
    if (!reported) Sleep(50);
  }
  if (reported) {
    for (const auto& event : halltest::ReadReports(root)) {
      const std::string key = event["key"].toString();
      const std::string prefix = "time/ClientInit/";
      if (key.rfind(prefix, 0) == 0 && event["value"].isNumber()) {
        out->keys[key.substr(prefix.size())] = event["value"].toDouble();
      }
    }
  } else {
    *why = "no start-up report:\n" + ReadFileBytes(host_out);
  }
  HWND main = halltest::WaitForWindow(hall, L"DMWindow", nullptr, 10000);
  if (main) PostMessageW(main, WM_CLOSE, 0, 0);
  DWORD code = 0;
  if (!hall.Wait(20000, &code)) hall.Kill();
  const std::string log =
      ReadFileBytes(root.Sub(L"log\\kvlog_TzGame_" + std::to_wstring(hall.pid()) + L".log"));
  for (int m = 0; m < 2; ++m) out->split[m] = ReadSplit(log, kSplitMeasures[m]);
  return reported;
}

}  // namespace

int main() {
  const std::wstring data = Env(L"KV_BENCH_LOBBY_DATA");
  if (data.empty()) {
    std::printf("Start-up: skipped (KV_BENCH_LOBBY_DATA is not set)\n");
    return 0;
  }
  std::wstring bin = Env(L"KV_BENCH_HALL_BIN");
  if (bin.empty()) bin = kvtest::BinDir();
  if (bin.back() != L'\\') bin += L'\\';

  kvtest::TempDataRoot root;
  halltest::LastOemIdBackup registry;
  halltest::ScopedEnv side_env(L"KV_SIDE_LOG", root.Sub(L"side.log"));
  // The user chose to end the hall with the close button, so closing the
  // window ends the process without the exit prompt.
  kvtest::WriteFileBytes(root.Sub(L"userconfig\\0\\userconfig.ini"),
                         "[Setting]\r\nExitWhenCloseHall=1\r\n");
  kvtest::LobbyProcess lobby;
  if (!lobby.Start(data, root.Sub(L"port.txt"), root.Sub(L"lobby.txt"))) {
    std::printf("Start-up: FAILED (the lobby services did not start)\n%s\n", lobby.Log().c_str());
    return 1;
  }
  halltest::ScopedEnv lobby_env(L"KV_LOBBY_URL", lobby.Url());

  std::map<std::string, std::vector<double>> keys;
  std::vector<std::vector<double>> splits[2];
  for (auto& s : splits) s.resize(kSplitCount);
  for (int round = 0; round <= kWarmStarts; ++round) {
    StartFigures figures;
    std::string why;
    if (!StartOnce(bin, root, round, &figures, &why)) {
      std::printf("Start-up: FAILED (start %d: %s)\n", round, why.c_str());
      return 1;
    }
    if (round == 0) continue;  // the warm-up start
    for (const auto& k : figures.keys) keys[k.first].push_back(k.second);
    for (int m = 0; m < 2; ++m) {
      if (figures.split[m].size() != kSplitCount) continue;
      for (size_t i = 0; i < kSplitCount; ++i) splits[m][i].push_back(figures.split[m][i]);
    }
  }

  std::printf("Start-up (median of %d warm starts of the real hall):", kWarmStarts);
  for (const char* key : kKeys) std::printf(" %s %.0f ms", key, Median(keys[key]));
  std::printf("\n");
  std::string runs;
  for (double v : keys["UILoad"]) runs += " " + std::to_string(static_cast<long long>(v));
  std::printf("UILoad of each start (ms):%s\n", runs.c_str());
  for (int m = 0; m < 2; ++m) {
    if (splits[m][0].empty()) {
      std::printf("%s split: not in the hall's log\n", kSplitMeasures[m]);
      continue;
    }
    std::printf("%s split (median ms):", kSplitMeasures[m]);
    for (size_t i = 0; i < kSplitCount; ++i) {
      std::printf(" %s %.1f", kSplit[i], Median(splits[m][i]));
    }
    std::printf("\n");
  }
  const double ui_load = Median(keys["UILoad"]);
  std::printf("UILoad %.0f ms (goal at most %.0f ms): %s\n", ui_load, kGoalMs,
              ui_load <= kGoalMs ? "met" : "NOT met");
  return 0;
}
