// Benchmark of 7z extraction: UnZip7zToDiskEx on the generated 50 MB package
// KV_BENCH_7Z_ARCHIVE (one solid LZMA2 block), beside `7zz x -mmt1` on the
// same archive, twice:
//   - as shipped in Korvane.dll, with the decoder's 1 ms pauses;
//   - built again with the pauses compiled out (Unzip7zNoPace.dll), with the
//     split of its time between the decoder and the writes;
// and the files' own cost under Wine: the same bytes written by the same
// writer without decoding, beside a native `cp -r` of the tree.
// Targets: at least 0.8 of 7zz's throughput without pacing; pacing costs
// about its pauses times one Sleep(1); peak memory at most the largest solid
// block plus 20%. KV_BENCH_7Z_UNPACKED_BYTES (the package's size) checks
// that every byte arrived.
//
// 7zz and cp run natively, started by scripts/bench on this program's request
// in the same rounds as our runs (see Native below). Each of our runs is a
// child process of this program (`--child <variant> <archive> <folder>`), so
// that its peak memory is its own; each figure is the best of five rounds,
// into empty folders.
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "BenchNative.h"
#include "CDiskOutputer.h"
#include "ChildProcess.h"
#include "TempDataRoot.h"
#include "UnZip7z.h"

namespace {

using kvbench::Seconds;

typedef bool (*UnzipExFn)(const char*, const char*);
typedef void (*StatsFn)(Unzip7zStats*);

std::wstring Env(const wchar_t* name) {
  wchar_t buf[4096];
  DWORD n = GetEnvironmentVariableW(name, buf, 4096);
  return (n > 0 && n < 4096) ? std::wstring(buf, n) : std::wstring();
}

std::string Ansi(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 1), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

double MiB(double bytes) { return bytes / (1024.0 * 1024.0); }

// Calls visit(relative name, is_folder, bytes) for every entry below folder
// (which ends in "\\"), parents before their children.
void WalkTree(const std::wstring& folder, const std::wstring& relative,
              const std::function<void(const std::wstring&, bool, uint64_t)>& visit) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + relative + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      visit(relative + name, true, 0);
      WalkTree(folder, relative + name + L"\\", visit);
    } else {
      visit(relative + name, false, (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

uint64_t TreeBytes(const std::wstring& folder) {
  uint64_t total = 0;
  WalkTree(folder, L"", [&total](const std::wstring&, bool, uint64_t bytes) { total += bytes; });
  return total;
}

// ---- one run, in a child process ----

void PrintRunLine(bool ok, double seconds, const Unzip7zStats& stats, unsigned long long commit, double sleep_ms) {
  std::printf("ok=%d seconds=%.6f pauses=%u entries=%u heap=%llu block=%llu commit=%llu sleep=%.4f decode=%llu "
              "write=%llu\n",
              ok ? 1 : 0, seconds, stats.pauses, stats.entries, static_cast<unsigned long long>(stats.peak_bytes),
              static_cast<unsigned long long>(stats.largest_block), commit, sleep_ms,
              static_cast<unsigned long long>(stats.decode_us), static_cast<unsigned long long>(stats.write_us));
}

// The files' cost under Wine, apart from decoding: the package's entries,
// unpacked beforehand and read into memory, written into the folder by the
// same writer an extraction uses.
int RunWriteChild(const std::wstring& archive, const std::wstring& folder) {
  const std::wstring source = folder + L"-source\\";
  kvtest::RemoveTree(source);
  CreateDirectoryW(source.c_str(), nullptr);
  if (!UnZip7zToDiskEx(Ansi(archive).c_str(), Ansi(source).c_str())) return 1;
  struct Entry {
    std::wstring name;
    bool is_folder;
    std::string bytes;
  };
  std::vector<Entry> entries;
  WalkTree(source, L"", [&](const std::wstring& name, bool is_folder, uint64_t) {
    entries.push_back({name, is_folder, is_folder ? std::string() : kvtest::ReadFileBytes(source + name)});
  });
  kvtest::RemoveTree(source);
  CDiskOutputer outputer(folder);
  Unzip7zStats stats{};
  double t0 = Seconds();
  bool ok = true;
  for (const Entry& e : entries) {
    size_t size = e.bytes.size();
    ok = outputer.Write(e.name.c_str(), e.is_folder, reinterpret_cast<const unsigned char*>(e.bytes.data()), &size) &&
         ok;
    ++stats.entries;
  }
  double t = Seconds() - t0;
  stats.write_us = static_cast<uint64_t>(t * 1e6);
  PrintRunLine(ok, t, stats, 0, 0);
  return ok ? 0 : 1;
}

int RunChild(const std::wstring& variant, const std::wstring& archive, const std::wstring& folder) {
  if (variant == L"write") return RunWriteChild(archive, folder);
  UnzipExFn unzip = &UnZip7zToDiskEx;
  StatsFn stats_of = &GetUnzip7zStatsForTesting;
  if (variant == L"nopace") {
    HMODULE module = LoadLibraryW(L"Unzip7zNoPace.dll");
    if (!module) return 2;
    unzip = reinterpret_cast<UnzipExFn>(reinterpret_cast<void*>(GetProcAddress(module, "UnZip7zToDiskEx")));
    stats_of = reinterpret_cast<StatsFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetUnzip7zStatsForTesting")));
    if (!unzip || !stats_of) return 2;
  }
  PROCESS_MEMORY_COUNTERS before{};
  GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof(before));
  double t0 = Seconds();
  bool ok = unzip(Ansi(archive).c_str(), Ansi(folder).c_str());
  double t = Seconds() - t0;
  PROCESS_MEMORY_COUNTERS after{};
  GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof(after));
  Unzip7zStats stats{};
  stats_of(&stats);
  // What one Sleep(1) costs in this process, right after the run, to set the
  // pauses against.
  double s0 = Seconds();
  for (int i = 0; i < 100; ++i) Sleep(1);
  double sleep_ms = (Seconds() - s0) * 10.0;
  // Wine fills the commit counters from swap use; the working set (resident
  // memory) is what shows the decoder's buffers here.
  unsigned long long commit = after.PeakWorkingSetSize > before.WorkingSetSize
                                  ? after.PeakWorkingSetSize - before.WorkingSetSize
                                  : 0;
  PrintRunLine(ok, t, stats, commit, sleep_ms);
  return ok ? 0 : 1;
}

// ---- the parent: runs, best figures, report ----

struct Run {
  bool ok = false;
  double seconds = 0;
  unsigned pauses = 0;
  unsigned entries = 0;
  unsigned long long heap = 0;
  unsigned long long block = 0;
  unsigned long long commit = 0;
  double sleep_ms = 0;
  unsigned long long decode_us = 0;
  unsigned long long write_us = 0;
};

bool RunOnce(const std::wstring& variant, const std::wstring& archive, const std::wstring& work, Run* run) {
  const std::wstring folder = work + L"unzip7z-out\\";
  const std::wstring report = work + L"unzip7z-run.txt";
  kvtest::RemoveTree(folder);
  CreateDirectoryW(folder.c_str(), nullptr);
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  kvtest::ChildProcess child;
  // No trailing backslash inside the quotes: it would escape the quote.
  const std::wstring folder_arg = folder.substr(0, folder.size() - 1);
  if (!child.Start(exe, L"--child " + variant + L" \"" + archive + L"\" \"" + folder_arg + L"\"", report)) {
    return false;
  }
  DWORD code = 1;
  if (!child.Wait(120000, &code)) return false;
  std::string text = kvtest::ReadFileBytes(report);
  int ok = 0;
  if (std::sscanf(text.c_str(),
                  "ok=%d seconds=%lf pauses=%u entries=%u heap=%llu block=%llu commit=%llu sleep=%lf decode=%llu "
                  "write=%llu",
                  &ok, &run->seconds, &run->pauses, &run->entries, &run->heap, &run->block, &run->commit,
                  &run->sleep_ms, &run->decode_us, &run->write_us) != 10) {
    std::printf("  (%ls run printed: %s)\n", variant.c_str(), text.c_str());
    return false;
  }
  run->ok = ok == 1 && code == 0;
  uint64_t bytes = TreeBytes(folder);
  std::wstring expected = Env(L"KV_BENCH_7Z_UNPACKED_BYTES");
  if (!expected.empty() && bytes != _wcstoui64(expected.c_str(), nullptr, 10)) {
    std::printf("  (%ls run wrote %llu bytes, expected %ls)\n", variant.c_str(),
                static_cast<unsigned long long>(bytes), expected.c_str());
    run->ok = false;
  }
  kvtest::RemoveTree(folder);
  DeleteFileW(report.c_str());
  return run->ok;
}

// The references, timed in the same rounds as our runs so that a busy
// machine weighs on both sides alike: 7zz's single-threaded extraction of
// the package, and a native copy of the tree it wrote ("7zz", "cp" and
// "clean" jobs of scripts/bench, see BenchNative.h).
class Native {
 public:
  bool usable() const { return jobs_.usable(); }
  double z7_best() const { return z7_best_; }
  double cp_best() const { return cp_best_; }

  void RunRound() {
    jobs_.Ask("clean", nullptr);
    double t = 0;
    if (jobs_.Ask("7zz", &t) && (z7_best_ == 0 || t < z7_best_)) z7_best_ = t;
    if (jobs_.Ask("cp", &t) && (cp_best_ == 0 || t < cp_best_)) cp_best_ = t;
    jobs_.Ask("clean", nullptr);
  }

 private:
  kvbench::NativeJobs jobs_;
  double z7_best_ = 0;
  double cp_best_ = 0;
};

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv && argc == 5 && std::wstring(argv[1]) == L"--child") return RunChild(argv[2], argv[3], argv[4]);

  const std::wstring archive = Env(L"KV_BENCH_7Z_ARCHIVE");
  std::wstring work = Env(L"KV_BENCH_WORK");
  if (archive.empty() || work.empty()) {
    std::printf("UnZip7zToDiskEx: skipped (KV_BENCH_7Z_ARCHIVE or KV_BENCH_WORK is not set)\n");
    return 0;
  }
  if (work.back() != L'\\') work += L'\\';
  // Best of five rounds; each round runs the references and every variant
  // once, in turns.
  Native native;
  struct Variant {
    const wchar_t* name;
    Run best;
  };
  Variant variants[] = {{L"nopace", {}}, {L"paced", {}}, {L"write", {}}};
  for (int round = 0; round < 5; ++round) {
    if (native.usable()) native.RunRound();
    for (Variant& v : variants) {
      Run run;
      if (!RunOnce(v.name, archive, work, &run)) {
        std::printf("UnZip7zToDiskEx: FAILED to extract the bench package (%ls)\n", v.name);
        return 1;
      }
      if (round == 0 || run.seconds < v.best.seconds) v.best = run;
    }
  }
  const Run& unpaced = variants[0].best;
  const Run& paced = variants[1].best;
  const Run& written = variants[2].best;
  const double unpacked = static_cast<double>(_wtof(Env(L"KV_BENCH_7Z_UNPACKED_BYTES").c_str()));
  const double mib = MiB(unpacked > 0 ? unpacked : static_cast<double>(paced.block));
  const double ref = native.z7_best();
  const double sleep_ms = paced.sleep_ms;

  std::printf("UnZip7zToDiskEx, pacing compiled out: %.3f s, %.1f MiB/s (%u entries)\n", unpaced.seconds,
              mib / unpaced.seconds, unpaced.entries);
  const double other = unpaced.seconds - (unpaced.decode_us + unpaced.write_us) / 1e6;
  std::printf("  split: decoding (LZMA2 and CRC) %.3f s, writing the files %.3f s, the rest (archive header, "
              "names) %.3f s\n",
              unpaced.decode_us / 1e6, unpaced.write_us / 1e6, other > 0 ? other : 0.0);
  std::printf("  the same bytes written without decoding, by the same writer under Wine: %.3f s, %.1f MiB/s\n",
              written.seconds, mib / written.seconds);
  if (native.cp_best() > 0) {
    std::printf("  the same tree copied natively (cp -r, reference):                      %.3f s, %.1f MiB/s\n",
                native.cp_best(), mib / native.cp_best());
  }
  std::printf("UnZip7zToDiskEx, paced as shipped:    %.3f s, %.1f MiB/s, %u pauses of 1 ms\n", paced.seconds,
              mib / paced.seconds, paced.pauses);
  if (ref > 0) {
    std::printf("7zz x -mmt1 (reference):             %.3f s, %.1f MiB/s\n", ref, mib / ref);
    std::printf("UnZip7zToDiskEx / 7zz, no pacing: %.2f (target at least 0.80)\n", ref / unpaced.seconds);
    std::printf("UnZip7zToDiskEx / 7zz, paced:     %.2f\n", ref / paced.seconds);
  } else {
    std::printf("7zz x -mmt1 (reference): not run (KV_BENCH_NATIVE is not set, or 7zz failed)\n");
  }
  const double cost_ms = (paced.seconds - unpaced.seconds) * 1000.0;
  std::printf("pacing: %u pauses cost %.0f ms, %.2f ms each; the rule implies %u x Sleep(1) = %.0f ms "
              "(Sleep(1) takes %.2f ms here)\n",
              paced.pauses, cost_ms, paced.pauses ? cost_ms / paced.pauses : 0.0, paced.pauses,
              paced.pauses * sleep_ms, sleep_ms);
  const double block = static_cast<double>(paced.block);
  const double commit = static_cast<double>(paced.commit > unpaced.commit ? paced.commit : unpaced.commit);
  std::printf("peak memory: %.1f MiB more resident during the call (decoder heap %.1f MiB) for a largest solid block "
              "of %.1f MiB: %.2f x the block (target at most 1.20)\n",
              MiB(commit), MiB(static_cast<double>(paced.heap)), MiB(block), block > 0 ? commit / block : 0.0);
  return 0;
}
