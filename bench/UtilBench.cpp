// Benchmarks of the util area:
//   - MD5File on the 256 MiB file KV_BENCH_FILE, beside md5sum's throughput
//     on the same file (KV_BENCH_MD5SUM_MBPS, measured by scripts/bench) and
//     the ratio of the two (the target is at least 0.6);
//   - JSObject::jsonParse on a generated catalogue of about 5 MB: games with
//     names in Chinese, nested info objects and server lists (the target is
//     at least 50 MiB/s).
// Each figure is the best of a few runs, so a stray pause of the machine
// does not count.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchClock.h"
#include "JSObject.h"
#include "KvCodec.h"
#include "KvString.h"

namespace {

using kvbench::Seconds;

std::wstring Env(const wchar_t* name) {
  wchar_t buf[4096];
  DWORD n = GetEnvironmentVariableW(name, buf, 4096);
  return (n > 0 && n < 4096) ? std::wstring(buf, n) : std::wstring();
}

void BenchMd5() {
  std::wstring file = Env(L"KV_BENCH_FILE");
  std::wstring ref = Env(L"KV_BENCH_MD5SUM_MBPS");
  if (file.empty()) {
    std::printf("MD5File: skipped (KV_BENCH_FILE is not set)\n");
    return;
  }
  WIN32_FILE_ATTRIBUTE_DATA attr;
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &attr)) {
    std::printf("MD5File: skipped (the bench file can't be read)\n");
    return;
  }
  double mib = static_cast<double>((static_cast<unsigned long long>(attr.nFileSizeHigh) << 32) | attr.nFileSizeLow) /
               (1024.0 * 1024.0);
  double best = 1e30;
  std::wstring digest;
  for (int run = 0; run < 2; ++run) {
    double t0 = Seconds();
    digest = KVBASE::MD5File(file);
    double t = Seconds() - t0;
    if (t < best) best = t;
  }
  double mbps = mib / best;
  double ref_mbps = ref.empty() ? 0 : _wtof(ref.c_str());
  std::printf("MD5File: %.1f MiB/s on %.0f MiB (digest %s)\n", mbps, mib, KVBASE::w2a(digest).c_str());
  if (ref_mbps > 0) {
    std::printf("md5sum (reference): %.1f MiB/s\n", ref_mbps);
    std::printf("MD5File / md5sum: %.2f (target at least 0.60)\n", mbps / ref_mbps);
  } else {
    std::printf("md5sum (reference): not given (KV_BENCH_MD5SUM_MBPS)\n");
  }
}

// A catalogue like the game-list and server-list replies, about target bytes.
std::string MakeCatalogue(size_t target) {
  static const char* const kWords[] = {"天龙", "八部", "传奇", "征途", "神武", "大话", "西游", "梦幻", "问道",
                                       "剑侠", "情缘", "倚天", "屠龙", "热血", "江湖", "魔域", "诛仙", "世界"};
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  auto word = [&] { return std::string(kWords[next() % (sizeof(kWords) / sizeof(kWords[0]))]); };
  std::string out = "{\"status\":200,\"message\":\"\",\"data\":[";
  for (int g = 0; out.size() < target; ++g) {
    if (g) out += ',';
    out += "{\"id\":\"game" + std::to_string(g) + "\",\"nm\":\"" + word() + word() + "\",\"lds\":1,\"hot\":" +
           std::to_string(next() % 1000) + ",\"new\":" + (next() % 2 ? "true" : "false") +
           ",\"info\":{\"type\":\"rpg\",\"desc\":\"" + word() + "的游戏 \\\"" + std::to_string(g) +
           "\\\"\",\"score\":" + std::to_string(next() % 100) + "." + std::to_string(next() % 10) +
           ",\"tags\":[\"" + word() + "\",\"" + word() + "\"]},\"servers\":[";
    for (int s = 0; s < 8; ++s) {
      if (s) out += ',';
      out += "{\"sid\":\"s" + std::to_string(s + 1) + "\",\"snm\":\"" + std::to_string(s + 1) + "区 " + word() +
             "\",\"open\":" + std::to_string(1700000000000LL + g * 1000 + s) +
             ",\"online\":" + (next() % 3 ? "true" : "false") + "}";
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

void BenchJson() {
  std::string text = MakeCatalogue(5 * 1024 * 1024);
  double mib = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  double best = 1e30;
  size_t games = 0;
  for (int run = 0; run < 5; ++run) {
    JSObject doc;
    double t0 = Seconds();
    bool ok = doc.jsonParse(text);
    double t = Seconds() - t0;
    if (!ok) {
      std::printf("JSON parse: FAILED on the generated catalogue\n");
      return;
    }
    games = doc["data"].arraySize();
    if (t < best) best = t;
  }
  std::printf("JSON parse: %.1f MiB/s on a %.1f MiB catalogue of %u games (target at least 50 MiB/s)\n", mib / best,
              mib, static_cast<unsigned>(games));
}

}  // namespace

int main() {
  BenchMd5();
  BenchJson();
  return 0;
}
