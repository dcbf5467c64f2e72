#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "IOutputer.h"
#include "KvExport.h"

// Unpacking of the 7z packages the hall downloads (micro-client games, the
// key-macro tool and its guide pack, the game toolbar).
//
// Paths are narrow texts in the system's ANSI code page. The result is true
// only when every entry was handled: a missing or unreadable archive, a path
// that can't be resolved, a damaged or truncated archive (header or data
// CRC), an entry name that would leave the target (see CDiskOutputer), a
// solid block or header too big for this process, or a failed write all
// answer false, with a log line. Files written before a failure stay on
// disk. A file that is in use is skipped (logged) and does not fail the call.
//
// Callable from any thread; calls share no state. Decoding a solid block of
// more than 1 MiB sleeps 1 ms now and then (see Lzma7zReader), so the
// callers' worker threads don't starve the rest of the process.

// Extracts the archive into a folder beside it, named like the archive
// without its extension ("D:\pkg.7z" into "D:\pkg\", "x.tar.7z" into
// "x.tar\"). The folder is created when missing.
extern "C" KV_EXPORT bool UnZip7zToDisk(const char* archive_path);

// Extracts the archive into target_folder, which must exist (it is not
// created; a missing one is a failure).
extern "C" KV_EXPORT bool UnZip7zToDiskEx(const char* archive_path, const char* target_folder);

// The loop both share: every entry of the archive open in archive_file, in
// archive order, through outputer (Continue, Accept, then Write with the
// decoded data). True when nothing failed.
KV_EXPORT bool Extract7zArchive(HANDLE archive_file, IOutputer& outputer);

// What the last extraction on the calling thread cost.
struct Unzip7zStats {
  uint32_t entries;         // entries written (or skipped as in use)
  uint32_t pauses;          // 1 ms decoder pauses
  uint64_t pause_us;        // microseconds they took (part of decode_us)
  uint64_t peak_bytes;      // most memory the decoder held at once
  uint64_t largest_block;   // unpacked size of the largest solid block
  uint64_t decode_us;       // microseconds in the decoder (with its CRC checks)
  uint64_t write_us;        // microseconds in the outputer's writes
};
extern "C" KV_EXPORT void GetUnzip7zStatsForTesting(Unzip7zStats* stats);

// Seams of the decoder's pacing: the largest input one decoder pass takes
// (0 restores the default), and a whole .lzma file decoded through the
// paced buffer entry point, with the pauses it took.
extern "C" KV_EXPORT void SetUnzip7zPassBytesForTesting(size_t bytes);
KV_EXPORT bool DecodeLzmaAloneForTesting(const std::string& file, std::string* out, uint32_t* pauses);
