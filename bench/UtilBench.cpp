// Benchmarks of the util area:
//   - MD5File (CryptoAPI's MD5) on the 256 MiB file KV_BENCH_FILE, beside
//     md5sum's throughput on the same file (KV_BENCH_MD5SUM_MBPS, measured by
//     scripts/bench);
//   - JSObject::jsonParse on a generated catalogue of about 5 MB: games with
//     names in Chinese, nested info objects and server lists, beside
//     RapidJSON's own Document::Parse on the same text (the target is at
//     least 0.8 of it), and, where nlohmann-json's headers are on the
//     machine, the reader it replaced: its SAX events into the same tree,
//     and its own DOM.
// Each figure is the best of a few runs, so a stray pause of the machine
// does not count.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#if KV_BENCH_HAVE_NLOHMANN
#include <nlohmann/json.hpp>
#endif

#include "BenchClock.h"
#include "JSObject.h"
#include "JSTree.h"
#include "KvCodec.h"
#include "KvString.h"

namespace {

using kvbench::Contender;
using kvbench::RaceInTurns;
using kvbench::Seconds;

// Returns an empty string when the variable is unset, empty, or too long for the buffer. On a
// short buffer the API returns the size it needs, at least 4096 here, which the n < 4096 test
// rejects.
std::wstring Env(const wchar_t* name) {
  wchar_t buf[4096];
  DWORD n = GetEnvironmentVariableW(name, buf, 4096);
  return (n > 0 && n < 4096) ? std::wstring(buf, n) : std::wstring();
}

// Leaves early, with a printed reason, when there is no file to hash. The md5sum figure is
// optional and only adds the comparison lines.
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
  // The size comes in two 32-bit halves, joined in 64 bits before the division: 256 MiB is high 0,
  // low 268435456, giving 256.0.
  double mib = static_cast<double>((static_cast<unsigned long long>(attr.nFileSizeHigh) << 32) | attr.nFileSizeLow) /
               (1024.0 * 1024.0);
  std::string digest;
  // The digest lives outside the lambda so that it can be printed after the race. An empty one
  // counts as a failed run.
  std::vector<Contender> md5 = {
      {"MD5File", [&] { return !(digest = KVBASE::w2a(KVBASE::MD5File(file))).empty(); }},
  };
  RaceInTurns(md5, 2);
  if (!md5[0].ok) {
    std::printf("MD5File: FAILED on the bench file\n");
    return;
  }
  // best is a time in seconds, so 256 MiB in 0.5 s gives 512 MiB/s.
  const double mbps = mib / md5[0].best;
  // _wtof gives 0 for text that is not a number, which then reads as "not given" and keeps the
  // ratio below from dividing by zero.
  double ref_mbps = ref.empty() ? 0 : _wtof(ref.c_str());
  std::printf("MD5File (CryptoAPI's MD5): %.1f MiB/s on %.0f MiB (digest %s)\n", mbps, mib, digest.c_str());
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
  // The fixed seed makes a build generate the same catalogue at each start, so its figures can be
  // compared between runs.
  unsigned seed = 12345;
  auto next = [&seed] {
    // The unsigned arithmetic wraps by definition. The result is taken from the upper bits, since
    // the low bits of such a generator repeat quickly; it lies in 0 to 32767.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  auto word = [&] { return std::string(kWords[next() % (sizeof(kWords) / sizeof(kWords[0]))]); };
  std::string out = "{\"status\":200,\"message\":\"\",\"data\":[";
  // The size is checked only between games, so the text ends past target by up to one game plus
  // the closing brackets.
  for (int g = 0; out.size() < target; ++g) {
    if (g) out += ',';
    // The description holds escaped quotes, so readers must decode escapes and cannot just copy
    // each string.
    out += "{\"id\":\"game" + std::to_string(g) + "\",\"nm\":\"" + word() + word() + "\",\"lds\":1,\"hot\":" +
           std::to_string(next() % 1000) + ",\"new\":" + (next() % 2 ? "true" : "false") +
           ",\"info\":{\"type\":\"rpg\",\"desc\":\"" + word() + "的游戏 \\\"" + std::to_string(g) +
           "\\\"\",\"score\":" + std::to_string(next() % 100) + "." + std::to_string(next() % 10) +
           ",\"tags\":[\"" + word() + "\",\"" + word() + "\"]},\"servers\":[";
    for (int s = 0; s < 8; ++s) {
      if (s) out += ',';
      // The open value needs more than 32 bits: game 2, server index 3 gives 1700000002003. The LL
      // constant makes the sum 64-bit.
      out += "{\"sid\":\"s" + std::to_string(s + 1) + "\",\"snm\":\"" + std::to_string(s + 1) + "区 " + word() +
             "\",\"open\":" + std::to_string(1700000000000LL + g * 1000 + s) +
             ",\"online\":" + (next() % 3 ? "true" : "false") + "}";
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

#if KV_BENCH_HAVE_NLOHMANN
// The reader JSObject used before: nlohmann-json's SAX events into our tree.
class NlohmannEvents {
 public:
  using json = nlohmann::json;
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  // The tree is borrowed, so it must outlive this object. Each handler passes on the builder's
  // result, and false stops the parse.
  explicit NlohmannEvents(kvjson::TreeBuilder* tree) : tree_(tree) {}
  bool null() { return tree_->Null(); }
  bool boolean(bool val) { return tree_->Bool(val); }
  bool number_integer(number_integer_t val) { return tree_->Int(val); }
  bool number_unsigned(number_unsigned_t val) { return tree_->Uint(val); }
  bool number_float(number_float_t val, const string_t&) { return tree_->Double(val); }
  bool string(string_t& val) { return tree_->String(val.data(), val.size()); }
  bool binary(binary_t&) { return false; }
  bool key(string_t& val) { return tree_->Key(val.data(), val.size()); }
  bool start_object(std::size_t) { return tree_->StartObject(); }
  bool start_array(std::size_t) { return tree_->StartArray(); }
  bool end_object() { return tree_->EndObject(); }
  bool end_array() { return tree_->EndArray(); }
  // Returning false makes sax_parse report failure through its result.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  kvjson::TreeBuilder* tree_;
};
#endif

void BenchJson() {
  const std::string text = MakeCatalogue(5 * 1024 * 1024);
  const double mib = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  size_t games = 0;
  {
    // The first parse, outside the race, sets the game count that later runs must match. The block
    // frees this tree before the race starts.
    JSObject doc;
    if (!doc.jsonParse(text)) {
      std::printf("JSON parse: FAILED on the generated catalogue\n");
      return;
    }
    games = doc["data"].arraySize();
  }
  std::vector<Contender> readers = {
      {"JSObject::jsonParse (RapidJSON's reader into our tree):",
       [&] {
         // Each call builds and destroys its own document, so no run reuses an earlier tree.
         JSObject doc;
         return doc.jsonParse(text) && doc["data"].arraySize() == games;
       }},
      {"RapidJSON Document::Parse (reference):",
       [&] {
         rapidjson::Document doc;
         doc.Parse(text.c_str());
         // The error test must come first, because looking up "data" in a failed document is not
         // valid.
         return !doc.HasParseError() && doc["data"].Size() == games;
       }},
#if KV_BENCH_HAVE_NLOHMANN
      {"nlohmann-json's SAX into our tree (the reader before):",
       [&] {
         JSDoc doc;
         doc.text.reserve(text.size() / 2 + 16);
         // The builder holds a pointer to doc, so doc is declared first and destroyed last.
         kvjson::TreeBuilder tree(&doc, text.size());
         NlohmannEvents events(&tree);
         // The final true rejects text left after the root value. Finish runs only once the events
         // succeeded, and the 3 matches the root's status, message and data.
         return nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &events,
                                          nlohmann::detail::input_format_t::json, true) &&
                tree.Finish() && doc.pool[0].v.c.count == 3;
       }},
      {"nlohmann-json's own DOM:",
       [&] {
         // The false turns exceptions off, so bad input yields a discarded value.
         nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
         return !doc.is_discarded() && doc["data"].size() == games;
       }},
#endif
  };
  RaceInTurns(readers, 7);
  std::printf("JSON, a %.1f MiB catalogue of %u games (best of 7, taken in turns):\n", mib,
              static_cast<unsigned>(games));
  for (const Contender& c : readers) {
    if (c.ok) {
      std::printf("  %-55s %6.1f MiB/s\n", c.what, mib / c.best);
    } else {
      std::printf("  %-55s FAILED\n", c.what);
    }
  }
  // These indexes rely on the first two entries of the list above. Both are times, so the
  // throughput ratio is reference over ours: 20 ms against 25 ms gives 0.80.
  if (readers[0].ok && readers[1].ok) {
    std::printf("  jsonParse / Document::Parse: %.2f (target at least 0.80)\n", readers[1].best / readers[0].best);
  }
#if !KV_BENCH_HAVE_NLOHMANN
  std::printf("  nlohmann-json (the reader before): not measured, its headers are not on this machine\n");
#endif
}

}  // namespace

int main() {
  // A skipped or failed benchmark only prints its message: the next one still runs and the exit
  // code stays 0.
  BenchMd5();
  BenchJson();
  return 0;
}
