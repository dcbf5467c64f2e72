/*
 * Unpacks 7z archives to disk through one extraction loop. The two disk entry points open the
 * archive, settle the target folder and pass both on to Extract7zArchive, where a reader decodes
 * the entries in order and an outputer accepts and writes them. Failures come back as false, and
 * exceptions are turned into false both around the loop and around the path handling. Each run
 * leaves its counts and timings in a thread-local record, which has to be read on the thread that
 * did the extraction.
 */
#include "UnZip7z.h"

#include <cstdlib>
#include <string>

#include "CDiskOutputer.h"
#include "KvHandle.h"
#include "Log.h"
#include "Lzma7zReader.h"
#include "Stopwatch.h"

namespace {

// One record per thread keeps parallel extractions from mixing their numbers; a thread that has
// extracted nothing reads zeros.
thread_local Unzip7zStats t_last_stats = {};

std::wstring AnsiToWide(const char* text) {
  // With length -1 the count includes the terminating null, so "abc" gives 4 and the final resize
  // cuts it to 3. A failed conversion yields an empty string, which the callers refuse as a target
  // folder.
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  n = MultiByteToWideChar(CP_ACP, 0, text, -1, &out[0], n);
  if (n <= 0) return std::wstring();
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

std::wstring ForLog(const char* path) { return L"\"" + AnsiToWide(path) + L"\""; }

HANDLE OpenArchive(const char* path) {
  // Sharing for reading only: the open fails while another handle has write access, and nobody can
  // open the archive for writing while it is being extracted.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    KVLOG(Log::LEVEL_ERROR, L"[unzip7z] can't open " + ForLog(path) + L", error " +
                                std::to_wstring(GetLastError()));
  }
  return file;
}

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ExtractToRoot(HANDLE archive, const char* archive_path, const std::wstring& root) {
  CDiskOutputer outputer(root);
  bool ok = Extract7zArchive(archive, outputer);
  KVLOG(ok ? Log::LEVEL_INFO : Log::LEVEL_ERROR,
        L"[unzip7z] " + ForLog(archive_path) + (ok ? L" extracted into \"" : L" failed to extract into \"") +
            outputer.root() + L"\"");
  return ok;
}

bool UnZipToDisk(const char* archive_path) {
  if (!archive_path) return false;
  // Opened before the folder is created, so a missing archive leaves no empty folder behind.
  KVBASE::KvHandle archive(OpenArchive(archive_path));
  if (!archive.IsValid()) return false;
  char full[MAX_PATH];
  DWORD n = GetFullPathNameA(archive_path, MAX_PATH, full, nullptr);
  // On success n is the length without the null; when the buffer is too small it is the size
  // needed. The second test therefore catches a path that did not fit, where full holds nothing
  // usable.
  if (n == 0 || n >= MAX_PATH) {
    KVLOG(Log::LEVEL_ERROR, L"[unzip7z] can't resolve the path " + ForLog(archive_path));
    return false;
  }
  char drive[_MAX_DRIVE];
  char dir[_MAX_DIR];
  char name[_MAX_FNAME];
  char ext[_MAX_EXT];
  // "D:\pkg.7z" splits into "D:", "\", "pkg" and ".7z"; joined again without the extension it
  // names the folder "D:\pkg".
  _splitpath(full, drive, dir, name, ext);
  char target[MAX_PATH];
  _makepath(target, drive, dir, name, nullptr);
  if (!CreateDirectoryA(target, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    KVLOG(Log::LEVEL_ERROR, L"[unzip7z] can't create the folder " + ForLog(target) + L", error " +
                                std::to_wstring(GetLastError()));
    return false;
  }
  std::wstring root = AnsiToWide(target);
  // "Already exists" also covers a file of that name (an archive without an
  // extension, say), where nothing could be extracted.
  if (root.empty() || !IsFolder(root)) {
    KVLOG(Log::LEVEL_ERROR, L"[unzip7z] " + ForLog(target) + L" is not a folder");
    return false;
  }
  return ExtractToRoot(archive, archive_path, root);
}

bool UnZipToDiskEx(const char* archive_path, const char* target_folder) {
  if (!archive_path || !target_folder) return false;
  KVBASE::KvHandle archive(OpenArchive(archive_path));
  if (!archive.IsValid()) return false;
  // With no buffer the call returns the size it would need, so this only tests that the path
  // resolves; the full path itself is not used here.
  if (GetFullPathNameA(archive_path, 0, nullptr, nullptr) == 0) {
    KVLOG(Log::LEVEL_ERROR, L"[unzip7z] can't resolve the path " + ForLog(archive_path));
    return false;
  }
  std::wstring root = AnsiToWide(target_folder);
  // Every entry would fail to be created in a folder that isn't there;
  // that is a failed extraction, not an empty one.
  if (root.empty() || !IsFolder(root)) {
    KVLOG(Log::LEVEL_ERROR, L"[unzip7z] the target folder " + ForLog(target_folder) + L" does not exist");
    return false;
  }
  return ExtractToRoot(archive, archive_path, root);
}

}  // namespace

namespace {

bool ExtractEntries(HANDLE archive_file, IOutputer& outputer) {
  // Reset first, so a run that fails early does not show the numbers of the run before it.
  t_last_stats = Unzip7zStats{};
  Lzma7zReader reader;
  bool ok = reader.Open(archive_file);
  uint32_t entries = 0;
  if (ok) {
    const uint32_t count = reader.Count();
    for (uint32_t i = 0; i < count; ++i) {
      // A stop requested by the outputer leaves ok true: the call succeeds although later entries
      // were not handled.
      if (!outputer.Continue()) break;
      const wchar_t* name = reader.Name(i);
      if (!name) {
        ok = false;
        break;
      }
      // Asked before decoding, so a refused entry is neither extracted nor counted, and it does
      // not fail the run.
      if (!outputer.Accept(name)) continue;
      const bool is_folder = reader.IsDir(i);
      const unsigned char* data = nullptr;
      size_t size = 0;
      Stopwatch decoding;
      // Folders skip the decoder and reach Write with null data and size 0.
      if (!is_folder && !reader.Extract(i, &data, &size)) {
        KVLOG(Log::LEVEL_ERROR, L"[unzip7z] can't decode entry " + EntryNameForLog(name));
        ok = false;
        break;
      }
      t_last_stats.decode_us += decoding.Microseconds();
      Stopwatch writing;
      const bool written = outputer.Write(name, is_folder, data, &size);
      // Added before the result is tested, so a failed write still counts in write_us; a failed
      // decode leaves the loop before its time is added.
      t_last_stats.write_us += writing.Microseconds();
      if (!written) {
        ok = false;
        break;
      }
      ++entries;
    }
  }
  // Read after failures too, so the record also describes a run that broke off.
  Lzma7zReader::Stats stats = reader.stats();
  t_last_stats.entries = entries;
  t_last_stats.pauses = stats.pauses;
  t_last_stats.pause_us = stats.pause_us;
  t_last_stats.peak_bytes = stats.peak_bytes;
  t_last_stats.largest_block = stats.largest_block;
  return ok;
}

}  // namespace

bool Extract7zArchive(HANDLE archive_file, IOutputer& outputer) {
  try {
    return ExtractEntries(archive_file, outputer);
  } catch (...) {
    // After an exception the timings cover the entries done so far, while the entry count and the
    // decoder's numbers are still zero because they are filled in after the loop.
    KVLOG(Log::LEVEL_ERROR, L"[unzip7z] extraction ended by an exception (out of memory?)");
    return false;
  }
}

// No exception may leave the module: a name, path or log text that can't be
// allocated fails the call instead.
extern "C" bool UnZip7zToDisk(const char* archive_path) {
  try {
    return UnZipToDisk(archive_path);
  } catch (...) {
    KVLOG(Log::LEVEL_ERROR, L"[unzip7z] out of memory");
    return false;
  }
}

extern "C" bool UnZip7zToDiskEx(const char* archive_path, const char* target_folder) {
  try {
    return UnZipToDiskEx(archive_path, target_folder);
  } catch (...) {
    KVLOG(Log::LEVEL_ERROR, L"[unzip7z] out of memory");
    return false;
  }
}

extern "C" void GetUnzip7zStatsForTesting(Unzip7zStats* stats) {
  if (stats) *stats = t_last_stats;
}

extern "C" void SetUnzip7zPassBytesForTesting(size_t bytes) { Lzma7zReader::SetPassBytesForTesting(bytes); }

bool DecodeLzmaAloneForTesting(const std::string& file, std::string* out, uint32_t* pauses) {
  // The counter keeps running over the thread's lifetime, so the pauses of this one decode are the
  // difference between two readings.
  uint32_t before = Lzma7zReader::PausesOnThisThreadForTesting();
  bool ok = Lzma7zReader::DecodeLzmaAloneForTesting(file, out);
  if (pauses) *pauses = Lzma7zReader::PausesOnThisThreadForTesting() - before;
  return ok;
}
