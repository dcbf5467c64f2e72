// The game search, keystroke to result list: the search box of the hall in
// a window of its own, LobbyServices.exe serving a catalogue of 5,000 games
// (Chinese names, some with Latin letters and digits). Keywords are replayed
// one keystroke at a time: prefixes of names, full pinyin and initials in
// mixed case, and misses. Each keystroke is timed from the typed character
// to the rows in the list ("listbox"), without the box's 50 ms debounce: the
// search is started as soon as the character is in the box, as the debounce
// timer would 50 ms later. That covers the keyword filter, the loopback
// request, the service's match, the reply, its parse and the rows.
// Reference, in the same run: a plain linear substring scan of the same
// 5,000 names for the same keywords. Goal: the 99th percentile within 16 ms.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "DMApp.h"
#include "DMHWnd.h"
#include "DMXmlDocument.h"
#include "DUIEdit.h"
#include "DUIListBox.h"
#include "EventGlobal.h"
#include "GPlugin.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvPinyin.h"
#include "KvString.h"
#include "LobbyProcess.h"
#include "SearchGameControl.h"
#include "SearchGameListView.h"
#include "TempDataRoot.h"
#include "httplib.h"

namespace {

using kvbench::Seconds;

// The service generates 792 games after those of its table.
const int kTableGames = 5000 - 792;
const int kRounds = 3;
const double kGoalMs = 16.0;

const wchar_t* const kSyllables[] = {L"星", L"海", L"征", L"途", L"龙", L"城", L"霸", L"业", L"仙", L"侠", L"奇",
                                     L"缘", L"天", L"剑", L"传", L"说", L"风", L"云", L"神", L"话", L"梦", L"幻",
                                     L"西", L"游", L"三", L"国", L"战", L"记", L"魔", L"域", L"大", L"唐",
                                     L"烈", L"火", L"九", L"州", L"山", L"河", L"明", L"月"};
const int kSyllableCount = sizeof(kSyllables) / sizeof(kSyllables[0]);
const wchar_t* const kLatin[] = {L"QQ", L"3D", L"Online", L"X", L"2", L"H5", L"VR", L"98"};

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// The table's names: two to four syllables, every seventh with a Latin or
// numeric part, every one distinct.
std::vector<std::wstring> MakeNames() {
  std::vector<std::wstring> names;
  for (int i = 0; i < kTableGames; ++i) {
    std::wstring name;
    const int len = 2 + i % 3;
    for (int k = 0; k < len; ++k) name += kSyllables[(i * (k + 3) + k * 11 + i / 7) % kSyllableCount];
    if (i % 7 == 0) name += kLatin[(i / 7) % 8];
    name += std::to_wstring(i);
    names.push_back(name);
  }
  return names;
}

// Keywords to replay: name prefixes, full pinyin, initials (mixed case) and
// misses.
std::vector<std::wstring> MakeKeywords(const std::vector<std::wstring>& names) {
  std::vector<std::wstring> words;
  for (int i = 0; i < 8; ++i) words.push_back(names[static_cast<size_t>(i * 397 % names.size())].substr(0, 3));
  for (int i = 0; i < 6; ++i) {
    std::wstring py = KVBASE::ChineseConvertPy(names[static_cast<size_t>(i * 613 % names.size())].substr(0, 2));
    if (i % 2) py[0] = static_cast<wchar_t>(towupper(py[0]));
    words.push_back(py);
  }
  for (int i = 0; i < 6; ++i) {
    std::wstring in = KVBASE::ChineseConvertPy(names[static_cast<size_t>(i * 811 % names.size())].substr(0, 4), true);
    if (i % 2) {
      for (wchar_t& c : in) c = static_cast<wchar_t>(towupper(c));
    }
    words.push_back(in);
  }
  words.push_back(L"QQ");
  words.push_back(L"h5");
  for (const wchar_t* miss : {L"zzqx", L"Qwxyz", L"鬼鬼鬼"}) words.push_back(miss);
  return words;
}

// A plain linear scan: the names that hold the keyword.
size_t Scan(const std::vector<std::wstring>& names, const std::wstring& keyword) {
  size_t hits = 0;
  for (const std::wstring& n : names) hits += n.find(keyword) != std::wstring::npos;
  return hits;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t at = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

bool PumpUntil(const std::function<bool()>& done, double timeout_s) {
  const double start = Seconds();
  while (!done()) {
    if (Seconds() - start > timeout_s) return false;
    DM::DMMsgLoop::PumpPending();
    if (done()) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
  }
  return true;
}

const wchar_t kHostLayout[] =
    L"<dm><root name=\"searchbench\" size=\"420,48\" clrbg=\"rgb(2a,6f,d6)\">"
    L"<SearchGameControl name=\"search\" pos=\"20,11,@210,@26\"/></root></dm>";

}  // namespace

int main() {
  kvtest::TempDataRoot root;
  const std::vector<std::wstring> names = MakeNames();
  std::string table = "# the search benchmark's games\n";
  for (int i = 0; i < kTableGames; ++i) table += "b" + std::to_string(i) + " GENERAL 1 1 " + Utf8(names[i]) + "\n";
  if (!kvtest::WriteFileBytes(root.Sub(L"lobby/catalog/games.txt"), table)) {
    std::printf("search: the game table could not be written\n");
    return 1;
  }
  kvtest::LobbyProcess lobby;
  if (!lobby.Start(root.Sub(L"lobby"), root.Sub(L"port.txt"), root.Sub(L"lobby.txt"))) {
    std::printf("search: LobbyServices.exe did not start\n%s\n", lobby.Log().c_str());
    return 1;
  }

  EventGlobal::initEvent();
  SetEnvironmentVariableW(L"KV_LOBBY_URL", lobby.Url().c_str());
  int rc = 0;
  {
    KvMain hall;
    KvMainImpl* impl = hall.GetImpl();
    DM::DMApp app;
    GPlugin plugin;
    app.InstallPlugin(&plugin);
    app.LoadResPack(reinterpret_cast<WPARAM>(L"KvRes"), reinterpret_cast<LPARAM>(L"KvRes"), nullptr);
    app.InitGlobal(L"global");
    impl->m_pCfgMgr.Attach(new KvCfgMgr());
    DM::DMXmlDocument doc;
    DM::DMSmartPtrT<DM::DMHWnd> host;
    host.Attach(new DM::DMHWnd());
    SearchGameControl* search = nullptr;
    if (!impl->m_pCfgMgr->Load() || !doc.LoadFromString(kHostLayout)) {
      std::printf("search: the URL table or the host layout did not load\n");
      rc = 1;
    } else {
      DM::DMXmlNode node = doc.Root();
      host->DM_CreateWindowFromXml(node, L"DMWindow", WS_POPUP | WS_CLIPCHILDREN, 0, 40, 40, 420, 48, nullptr);
      host->ShowWindow(SW_SHOW);
      search = host->FindChildByNameT<SearchGameControl>(L"search");
      if (!search || !search->GetEdit()) {
        std::printf("search: the search box was not made\n");
        rc = 1;
      }
    }
    if (rc == 0) {
      const std::vector<std::wstring> words = MakeKeywords(names);
      std::vector<double> figures;
      std::vector<double> scans;
      // Where a keystroke's time goes: the character into the box, the
      // request's making and sending, and the wait until the rows are in.
      std::vector<double> typing, sending, waiting;
      // The service alone: the same keywords over a plain keep-alive
      // connection of this process, without the hall's request service.
      std::vector<double> service;
      httplib::Client direct("127.0.0.1", lobby.port());
      size_t rows = 0;
      size_t misses = 0;
      search->GetEdit()->DV_SetFocusWnd();
      for (int round = 0; round < kRounds && rc == 0; ++round) {
        for (const std::wstring& word : words) {
          search->GetEdit()->SetWindowText(L"");
          DM::DMMsgLoop::PumpPending();
          PumpUntil([&] { return search->GetPendingSerialForTesting() == 0; }, 5);
          for (size_t k = 1; k <= word.size(); ++k) {
            const double t0 = Seconds();
            host->PostMessageW(WM_CHAR, word[k - 1], 1);
            // The character is in the box: the search goes now instead of
            // after the debounce.
            if (!PumpUntil([&] { return search->GetEdit()->GetWindowTextLength() == static_cast<int>(k); }, 5)) {
              rc = 1;
              break;
            }
            const double t1 = Seconds();
            search->DoSearchGame();
            const double t2 = Seconds();
            const unsigned sent = search->GetPendingSerialForTesting();
            if (sent == 0 || !PumpUntil([&] { return search->GetPendingSerialForTesting() == 0; }, 10)) {
              std::printf("search: no reply for a keystroke\n");
              rc = 1;
              break;
            }
            const double t3 = Seconds();
            figures.push_back((t3 - t0) * 1000.0);
            typing.push_back((t1 - t0) * 1000.0);
            sending.push_back((t2 - t1) * 1000.0);
            waiting.push_back((t3 - t2) * 1000.0);
            rows += static_cast<size_t>(search->GetListBox() ? search->GetListBox()->GetCount() : 0);
            const std::wstring typed = word.substr(0, k);
            const double s0 = Seconds();
            misses += Scan(names, typed) == 0;
            scans.push_back((Seconds() - s0) * 1000.0);
            if (round == 0) {
              const double d0 = Seconds();
              auto res = direct.Get("/api/urlSearchGame?keyword=" + KVBASE::w2a(KVBASE::URLEncode(
                                        SearchGameControl::FilterKeyword(typed)), KVBASE::kCodePageUtf8));
              if (res && res->status == 200) service.push_back((Seconds() - d0) * 1000.0);
            }
          }
          if (rc) break;
        }
      }
      if (rc == 0 && !figures.empty()) {
        const double median = Percentile(figures, 0.5);
        const double p99 = Percentile(figures, 0.99);
        const double worst = *std::max_element(figures.begin(), figures.end());
        const double scan = Percentile(scans, 0.5);
        std::printf("search: %zu keystrokes over %zu keywords x %d rounds, %zu rows shown, %d games\n",
                    figures.size(), words.size(), kRounds, rows, kTableGames + 792);
        std::printf("search: keystroke to rows (less the 50 ms debounce): median %.2f ms, p99 %.2f ms, worst %.2f ms"
                    " (goal: p99 within %.0f ms: %s)\n",
                    median, p99, worst, kGoalMs, p99 <= kGoalMs ? "met" : "NOT met");
        std::printf("search: of it, medians: typing %.2f ms, making and sending the request %.2f ms, reply to rows"
                    " %.2f ms; the service alone over a plain connection %.2f ms\n",
                    Percentile(typing, 0.5), Percentile(sending, 0.5), Percentile(waiting, 0.5),
                    Percentile(service, 0.5));
        std::printf("reference: a linear substring scan of the 5,000 names: median %.3f ms (%zu keystrokes match no"
                    " name); match/scan %.1f\n",
                    scan, misses, scan > 0 ? median / scan : 0.0);
      }
    }
    if (host->IsWindow()) host->DestroyWindow();
    DM::DMMsgLoop::PumpPending();
    app.UninstallPlugin(&plugin);
  }
  EventGlobal::uninitEvent();
  SetEnvironmentVariableW(L"KV_LOBBY_URL", nullptr);
  return rc;
}
