#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Reads one 7z archive from an open file with the LZMA SDK's C decoder. This
// is the only unit that sees the SDK: its types stay behind Impl.
//
// Memory: a file's data is decoded together with its whole solid block, kept
// until an entry of another block is asked for, so the peak follows the
// largest solid block. Hostile headers can't make it allocate wildly: while
// the database is read, no single allocation may pass 64 MiB and all of them
// together 256 MiB (which bounds the entry count an archive can declare);
// a solid block may not pass 1 GiB, half of what a 32-bit process can
// address. Over a limit the call fails with a log line instead of trying.
//
// Decoding pace: while the LZMA decoder fills an output of more than 1 MiB,
// it sleeps 1 ms before every pass that starts with more than 1,024 input
// bytes left, so unpacking a big package on a worker thread leaves the
// processor to the hall and the games. A pass takes at most 256 KiB of
// input (the decoder's own largest look-ahead in a 7z archive). Builds with
// KV_LZMA_PACING=0 (the benchmark's) decode without pauses.
//
// One reader per archive, used on one thread; the file stays open and owned
// by the caller for the reader's lifetime.
class Lzma7zReader {
 public:
  struct Stats {
    uint32_t pauses = 0;          // 1 ms pauses taken on this reader's thread
    uint64_t pause_us = 0;        // what they took, in microseconds
    uint64_t peak_bytes = 0;      // largest total the SDK held at once
    uint64_t largest_block = 0;   // unpacked size of the largest solid block decoded
  };

  Lzma7zReader();
  ~Lzma7zReader();
  Lzma7zReader(const Lzma7zReader&) = delete;
  Lzma7zReader& operator=(const Lzma7zReader&) = delete;

  // Reads the archive database from the start of file. False (with a log
  // line) when it isn't a sound 7z archive or needs too much memory. Sound
  // includes the names block: one terminated name per entry, the block used
  // up exactly (the SDK's reader checks that), and every name UTF-16 text,
  // so a block shifted by a byte is refused as damaged before anything is
  // written, instead of extracting files under garbage names. A shift of
  // names that are plain ASCII still decodes into text and is not detected;
  // the header's CRC is what guards those.
  bool Open(HANDLE file);

  uint32_t Count() const;
  // The entry's name, NUL-terminated, valid until the next call; null when
  // the name buffer could not grow.
  const wchar_t* Name(uint32_t index);
  bool IsDir(uint32_t index) const;
  // Decodes a file entry (its solid block, unless that is the block kept
  // from the last call) and checks its CRC. The data stays valid until the
  // next Extract. False with a log line on any decode, CRC or memory failure.
  bool Extract(uint32_t index, const unsigned char** data, size_t* size);

  Stats stats() const;

  // The largest input a decoder pass takes (default 256 KiB); a smaller value
  // lets tests split streams into many passes. Process-wide.
  static void SetPassBytesForTesting(size_t bytes);
  // Decodes a whole .lzma file (properties, size, stream) with the decoder's
  // buffer entry point, paced like the 7z path.
  static bool DecodeLzmaAloneForTesting(const std::string& file, std::string* out);
  // Pauses taken so far on the calling thread.
  static uint32_t PausesOnThisThreadForTesting();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
