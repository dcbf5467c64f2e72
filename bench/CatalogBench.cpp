// The game and server catalogue:
//   - the game list's throughput, from the reply body to the stored list with
//     pinyin (GameListMgr::ParseGameList), beside nlohmann-json's parse of the
//     same text (goal: at least 0.5 of it), where its headers are on the
//     machine;
//   - the server list's throughput, from the body to the stored map
//     (ParseServerList), beside pugixml's plain load of the same text (goal:
//     at least 0.25 of it);
//   - the longest UI-thread step while GameListMgr loads the lists from a
//     loopback server: the UI thread meanwhile runs the catalogue's and the
//     history's handlers (list request, history replays, list texts) and a
//     stream of lookups, and both clock managers' handlers over 50 clocks
//     each (list reply, catalogue updates, list text), each timed with its
//     lock waits (goal: none over 50 ms).
// The data: 5,000 games with Chinese names and 100,000 servers, five games
// with 4,000 servers each.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#if KV_BENCH_HAVE_NLOHMANN
#include <nlohmann/json.hpp>
#endif
#include <pugixml.hpp>

#include "BenchClock.h"
#include "DMApp.h"
#include "EventGlobal.h"
#include "GPlugin.h"
#include "GameHistoryMgr.h"
#include "GameListMgr.h"
#include "KFClockMgr.h"
#include "KvCfgMgr.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "LoopbackServer.h"
#include "TaskClockMgr.h"
#include "TempDataRoot.h"
#include "httplib.h"

namespace {

using kvbench::Contender;
using kvbench::RaceInTurns;
using kvbench::Seconds;

const int kGames = 5000;
const int kBigGames = 5;
const int kBigServers = 4000;
const int kServers = 100000;

const char* const kSyllables[] = {"星", "海", "征", "途", "龙", "城", "霸", "业", "仙", "侠", "奇",
                                  "缘", "天", "剑", "传", "说", "风", "云", "神", "话", "梦", "幻",
                                  "西", "游", "三", "国", "战", "记", "魔", "域", "大", "唐"};
const int kSyllableCount = sizeof(kSyllables) / sizeof(kSyllables[0]);

std::string GameId(int i) { return "game" + std::to_string(i); }

// A clock-list reply of 50 clocks (far ahead, so none is due), for either
// clock manager.
std::wstring ClockListXml() {
  std::wstring xml = L"<root><gametimer>";
  for (int k = 0; k < 50; ++k) {
    xml += L"<item year=\"2099\" month=\"1\" day=\"" + std::to_wstring(k % 28 + 1) +
           L"\" hour=\"20\" min=\"0\" repeat=\"" + std::to_wstring(k % 2 ? 127 : 0) +
           L"\" clockid=\"" + std::to_wstring(k) + L"\" gamecode=\"game" + std::to_wstring(k) +
           L"\" serverid=\"s1\" remark=\"开服提醒\" task=\"帮派战\"/>";
  }
  return xml + L"</gametimer></root>";
}

struct Data {
  std::string games;   // JSON array
  std::string all;     // XML
  std::string online;  // XML, every other server
};

Data MakeData() {
  Data d;
  d.games = "[";
  for (int i = 0; i < kGames; ++i) {
    std::string name;
    for (int k = 0; k < 4; ++k) name += kSyllables[(i * 7 + k * 13 + i / kSyllableCount) % kSyllableCount];
    d.games += std::string(i ? "," : "") + "{\"id\":\"" + GameId(i) + "\",\"nm\":\"" + name +
               std::to_string(i % 100) + "\",\"lds\":1,\"type\":\"GENERAL\",\"num\":" +
               std::to_string(i) + "}";
  }
  d.games += "]";
  const int small = (kServers - kBigGames * kBigServers) / (kGames - kBigGames);
  d.all = d.online = "<?xml version=\"1.0\" encoding=\"utf-8\"?><games>";
  for (int i = 0; i < kGames; ++i) {
    const std::string head = "<game ab=\"" + GameId(i) + "\">";
    d.all += head;
    d.online += head;
    const int n = i < kBigGames ? kBigServers : small;
    for (int k = 1; k <= n; ++k) {
      const std::string server =
          "<server ID=\"s" + std::to_string(k) + "\" NAME=\"" + std::to_string(k) + "区\"/>";
      d.all += server;
      if (k % 2) d.online += server;
    }
    d.all += "</game>";
    d.online += "</game>";
  }
  d.all += "</games>";
  d.online += "</games>";
  return d;
}

double Mbps(size_t bytes, double seconds) { return bytes / (1024.0 * 1024.0) / seconds; }

// The longest of the timed UI-thread steps.
struct StepClock {
  double longest = 0;
  const char* what = "";
  template <class F>
  void Time(const char* name, F step) {
    const double t0 = Seconds();
    step();
    const double t = Seconds() - t0;
    if (t > longest) {
      longest = t;
      what = name;
    }
  }
};

}  // namespace

int main() {
  kvtest::TempDataRoot root;
  const Data data = MakeData();
  std::printf("catalogue: %d games (%.1f MB of JSON), %d servers (%.1f MB of XML)\n", kGames,
              data.games.size() / 1048576.0, kServers, data.all.size() / 1048576.0);

  kvtest::LoopbackServer server;
  server.server().Get("/api/urlGamelist", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(data.games, "application/json");
  });
  server.server().Get("/api/urlGameServerList_All", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(data.all, "text/xml");
  });
  server.server().Get("/api/urlGameServerList_Online", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(data.online, "text/xml");
  });
  server.server().Get("/api/gamehistory_get", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"status\":500,\"message\":\"not logged in\"}", "application/json");
  });
  if (!server.Start()) {
    std::printf("catalogue: the loopback server did not start\n");
    return 1;
  }

  // The hall's pieces the catalogue uses: the event bus, the URL table of
  // the shipped pack pointing at the loopback server.
  EventGlobal::initEvent();
  SetEnvironmentVariableW(L"KV_LOBBY_URL", server.UrlW("").c_str());
  int rc = 0;
  {
    KvMain hall;
    KvMainImpl* impl = hall.GetImpl();
    DM::DMApp app;
    GPlugin plugin;
    app.InstallPlugin(&plugin);
    app.LoadResPack(reinterpret_cast<WPARAM>(L"KvRes"), reinterpret_cast<LPARAM>(L"KvRes"), nullptr);
    impl->m_pCfgMgr.Attach(new KvCfgMgr());
    if (!impl->m_pCfgMgr->Load()) {
      std::printf("catalogue: the URL table did not load\n");
      rc = 1;
    }

    // ---- throughput ----
    GameListMgr parser;
    std::vector<Contender> games = {
        {"GameListMgr game list", [&] { return parser.ParseGameList(data.games); }},
#if KV_BENCH_HAVE_NLOHMANN
        {"nlohmann::json::parse", [&] { return !nlohmann::json::parse(data.games).is_discarded(); }},
#endif
    };
    RaceInTurns(games, 5);
    const double ours = Mbps(data.games.size(), games[0].best);
    std::printf("game list: %.1f MB/s from body to stored list with pinyin (%s)\n", ours,
                games[0].ok ? "ok" : "FAILED");
    if (games.size() > 1) {
      const double theirs = Mbps(data.games.size(), games[1].best);
      std::printf("game list: nlohmann::json::parse %.1f MB/s; ratio %.2f (goal >= 0.50)\n", theirs,
                  ours / theirs);
    } else {
      std::printf("game list: nlohmann-json's headers are not on this machine; no reference figure\n");
    }
    std::vector<Contender> servers = {
        {"GameListMgr server list",
         [&] { return parser.ParseServerList(GameListMgr::kAllServers, data.all); }},
        {"pugixml load_buffer",
         [&] {
           pugi::xml_document doc;
           return static_cast<bool>(doc.load_buffer(data.all.data(), data.all.size()));
         }},
    };
    RaceInTurns(servers, 5);
    const double ours_xml = Mbps(data.all.size(), servers[0].best);
    const double pugi = Mbps(data.all.size(), servers[1].best);
    std::printf("server list: %.1f MB/s from body to stored map (%s); pugixml's plain load %.1f MB/s; "
                "ratio %.2f (goal >= 0.25)\n",
                ours_xml, servers[0].ok ? "ok" : "FAILED", pugi, ours_xml / pugi);

    // ---- the UI thread while the lists load ----
    StepClock clock;
    double load_seconds = 0;
    const int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
      impl->m_pGameHistoryMgr.Release();
      impl->m_pGameListMgr.Release();
      impl->m_pGameListMgr.Attach(new GameListMgr());
      impl->m_pGameHistoryMgr.Attach(new GameHistoryMgr());
      GameListMgr* list = impl->m_pGameListMgr.get();
      GameHistoryMgr* history = impl->m_pGameHistoryMgr.get();
      history->Init();
      // The clock managers without their trigger threads: only their
      // handlers are timed.
      KFClockMgr kf;
      TaskClockMgr tasks;
      const std::wstring clock_xml = ClockListXml();
      const double t0 = Seconds();
      list->Init();
      int i = 0;
      while (Seconds() - t0 < 60) {
        const bool loaded = list->GetState(GameListMgr::kAllServers) == 2 &&
                            list->GetState(GameListMgr::kOnlineServers) == 2;
        if (loaded && load_seconds == 0) load_seconds = Seconds() - t0;
        if (loaded) break;
        ++i;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
          clock.Time("a message (event delivery)", [&] { DispatchMessageW(&msg); });
        }
        clock.Time("list request", [&] { EventGlobal::fireEvent("GSEVT_REQUESTGAMELIST"); });
        const std::wstring game = L"game" + std::to_wstring(i % kGames);
        clock.Time("history add", [&] { history->Add(1, game, L"s1", L"me", 0); });
        clock.Time("history replay", [&] {
          Bundle none;
          history->slotGameListUpdate(nullptr, none);
        });
        clock.Time("history list text", [&] { history->GetList(1, 1); });
        Bundle none;
        clock.Time("kf clock list reply (50)", [&] { kf.ParseClockListXml(clock_xml); });
        clock.Time("kf clock catalogue handlers", [&] {
          kf.slotGameListUpdate(nullptr, none);
          kf.slotAllServerListUpdate(nullptr, none);
        });
        clock.Time("kf clock list text", [&] { kf.GetClockListJson(); });
        clock.Time("task clock list reply (50)", [&] { tasks.ParseClockListXml(clock_xml); });
        clock.Time("task clock catalogue handlers", [&] {
          tasks.slotGameListUpdate(nullptr, none);
          tasks.slotAllServerListUpdate(nullptr, none);
        });
        clock.Time("task clock list copy", [&] {
          std::vector<TaskClock> copy;
          tasks.GetClockList(copy);
        });
        for (int k = 0; k < 50; ++k) {
          const std::wstring g = L"GAME" + std::to_wstring((i * 50 + k) % kGames);
          clock.Time("lookup", [&] {
            list->GetGameName(g);
            list->IsServerExist(g, L"S3");
            list->GetServerName(g, L"s4000");
          });
        }
        Sleep(1);
      }
      // The history's shut-down removes every connection; the next round's
      // managers connect again.
      history->Uninit();
      list->Uninit();
    }
    std::printf("UI thread: longest step %.1f ms (%s) while the lists loaded (%.2f s for the first "
                "load; goal <= 50 ms)\n",
                clock.longest * 1000, clock.what, load_seconds);
    impl->m_pGameHistoryMgr.Release();
    impl->m_pGameListMgr.Release();
    impl->m_pCfgMgr.Release();
    app.UninstallPlugin(&plugin);
  }
  server.Stop();
  EventGlobal::uninitEvent();
  return rc;
}
