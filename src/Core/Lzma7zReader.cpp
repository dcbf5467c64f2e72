#include "Lzma7zReader.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "7z.h"
#include "7zCrc.h"
#include "CpuArch.h"
#include "LzmaDec.h"
#include "Log.h"
#include "Stopwatch.h"

#ifndef KV_LZMA_PACING
#define KV_LZMA_PACING 1
#endif

// The SDK's own LzmaDec_DecodeToDic and LzmaDec_DecodeToBuf are compiled
// under these names (see the kv_lzma7z target), so that every caller inside
// the SDK (the LZMA2 decoder, the 7z folder decoder) reaches the paced
// versions defined at the end of this file instead.
extern "C" {
SRes KvLzmaDec_DecodeToDicUnpaced(CLzmaDec* p, SizeT dicLimit, const Byte* src, SizeT* srcLen,
                                  ELzmaFinishMode finishMode, ELzmaStatus* status);
SRes KvLzmaDec_DecodeToBufUnpaced(CLzmaDec* p, Byte* dest, SizeT* destLen, const Byte* src,
                                  SizeT* srcLen, ELzmaFinishMode finishMode, ELzmaStatus* status);
}

namespace {

const uint64_t kMaxDatabaseAllocBytes = 64ull << 20;
const uint64_t kMaxDatabaseBytes = 256ull << 20;
const uint64_t kMaxBlockBytes = 1ull << 30;
const size_t kLookBytes = 1 << 18;

#if KV_LZMA_PACING
// Pauses only while filling more than 1 MiB, before passes that start with
// more than 1,024 input bytes left.
const SizeT kPaceMinOutput = 1 << 20;
const SizeT kPaceMinInput = 1024;
#endif
// The 7z folder decoder never hands the LZMA decoder more than 256 KiB at
// once (and LZMA2 at most a 64 KiB chunk), so in 7z extraction each decoder
// call is one pass: one pause per call, as a pause inside the SDK's own loop
// would give. The bound matters for larger inputs and for tests.
std::atomic<size_t> g_pass_bytes{1 << 18};
thread_local uint32_t t_pauses = 0;
thread_local uint64_t t_pause_us = 0;

std::wstring ErrorText(SRes res) {
  const wchar_t* text = L"error";
  switch (res) {
    case SZ_ERROR_DATA: text = L"data error"; break;
    case SZ_ERROR_MEM: text = L"not enough memory, or over the size limit"; break;
    case SZ_ERROR_CRC: text = L"CRC mismatch"; break;
    case SZ_ERROR_UNSUPPORTED: text = L"unsupported method or feature"; break;
    case SZ_ERROR_INPUT_EOF: text = L"the archive is truncated"; break;
    case SZ_ERROR_READ: text = L"read error"; break;
    case SZ_ERROR_FAIL: text = L"internal decoder failure"; break;
    case SZ_ERROR_ARCHIVE: text = L"corrupt archive"; break;
    case SZ_ERROR_NO_ARCHIVE: text = L"not a 7z archive"; break;
    default: break;
  }
  return std::wstring(text) + L" (" + std::to_wstring(res) + L")";
}

// The SDK's allocator: the C run-time heap, with a running total so that a
// hostile header can't make us try to allocate what no real archive needs.
struct LimitedAlloc {
  ISzAlloc vt;  // first member: the SDK hands &vt back
  uint64_t current;
  uint64_t peak;
  uint64_t limit_total;
  uint64_t limit_single;
};

// Each block starts with its size, kept at a distance that leaves malloc's
// alignment intact.
const size_t kAllocHeader = 16;

void* AllocBytes(ISzAllocPtr vt, size_t size) {
  LimitedAlloc* self = reinterpret_cast<LimitedAlloc*>(const_cast<ISzAlloc*>(vt));
  if (size > self->limit_single || size > self->limit_total - self->current ||
      size > SIZE_MAX - kAllocHeader) {
    KVLOG(Log::LEVEL_ERROR, L"[unzip7z] refused to allocate " + std::to_wstring(size) +
                                L" bytes: the archive asks for more memory than allowed");
    return nullptr;
  }
  unsigned char* block = static_cast<unsigned char*>(malloc(size + kAllocHeader));
  if (!block) {
    KVLOG(Log::LEVEL_ERROR, L"[unzip7z] out of memory allocating " + std::to_wstring(size) + L" bytes");
    return nullptr;
  }
  *reinterpret_cast<size_t*>(block) = size;
  self->current += size;
  if (self->current > self->peak) self->peak = self->current;
  return block + kAllocHeader;
}

void FreeBytes(ISzAllocPtr vt, void* address) {
  if (!address) return;
  LimitedAlloc* self = reinterpret_cast<LimitedAlloc*>(const_cast<ISzAlloc*>(vt));
  unsigned char* block = static_cast<unsigned char*>(address) - kAllocHeader;
  self->current -= *reinterpret_cast<size_t*>(block);
  free(block);
}

// The archive file as the SDK's seekable input.
struct FileInStream {
  ISeekInStream vt;  // first member, as above
  HANDLE file;
};

SRes ReadFileBytes(ISeekInStreamPtr vt, void* buf, size_t* size) {
  const FileInStream* self = reinterpret_cast<const FileInStream*>(vt);
  DWORD want = *size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(*size);
  DWORD got = 0;
  *size = 0;
  if (want == 0) return SZ_OK;
  if (!ReadFile(self->file, buf, want, &got, nullptr)) return SZ_ERROR_READ;
  *size = got;
  return SZ_OK;
}

SRes SeekFile(ISeekInStreamPtr vt, Int64* pos, ESzSeek origin) {
  const FileInStream* self = reinterpret_cast<const FileInStream*>(vt);
  DWORD method = origin == SZ_SEEK_SET ? FILE_BEGIN : origin == SZ_SEEK_CUR ? FILE_CURRENT : FILE_END;
  LARGE_INTEGER distance;
  distance.QuadPart = *pos;
  LARGE_INTEGER now;
  if (!SetFilePointerEx(self->file, distance, &now, method)) return SZ_ERROR_READ;
  *pos = now.QuadPart;
  return SZ_OK;
}

std::once_flag g_crc_once;

// Whether every entry name of an open database is UTF-16 text: each high
// surrogate followed by a low one, no low one alone, no U+FFFE or U+FFFF.
// The SDK's reader has checked the names block's layout already (one
// terminated name per entry, the block used up exactly); a block that was
// shifted by a byte still has that layout but decodes into other code
// units, which breaks the pairing of any name beyond plain ASCII.
bool NamesAreText(const CSzArEx& db, uint32_t* bad_entry) {
  if (db.FileNameOffsets == nullptr) return true;  // no names: each entry's is empty
  for (UInt32 i = 0; i < db.NumFiles; ++i) {
    const size_t begin = db.FileNameOffsets[i];
    const size_t end = db.FileNameOffsets[i + 1] - 1;  // the terminator
    bool want_low = false;
    for (size_t k = begin; k < end; ++k) {
      const UInt16 unit = GetUi16(db.FileNames + 2 * k);
      const bool high = unit >= 0xD800 && unit <= 0xDBFF;
      const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
      if (low != want_low || unit == 0xFFFE || unit == 0xFFFF) {
        *bad_entry = i;
        return false;
      }
      want_low = high;
    }
    if (want_low) {
      *bad_entry = i;
      return false;
    }
  }
  return true;
}

}  // namespace

struct Lzma7zReader::Impl {
  Impl() {
    alloc.vt.Alloc = &AllocBytes;
    alloc.vt.Free = &FreeBytes;
    alloc.current = alloc.peak = 0;
    alloc.limit_total = kMaxDatabaseBytes;
    alloc.limit_single = kMaxDatabaseAllocBytes;
    stream.vt.Read = &ReadFileBytes;
    stream.vt.Seek = &SeekFile;
    stream.file = INVALID_HANDLE_VALUE;
    SzArEx_Init(&db);
    pauses_before = t_pauses;
    pause_us_before = t_pause_us;
  }
  ~Impl() {
    DropBlock();
    SzArEx_Free(&db, &alloc.vt);
    free(look_buf);
  }
  void DropBlock() {
    ISzAlloc_Free(&alloc.vt, block);
    block = nullptr;
    block_size = 0;
    block_index = 0xFFFFFFFF;
  }

  LimitedAlloc alloc;
  FileInStream stream;
  CLookToRead2 look{};
  Byte* look_buf = nullptr;
  CSzArEx db;
  bool open = false;
  UInt32 block_index = 0xFFFFFFFF;
  Byte* block = nullptr;
  size_t block_size = 0;
  uint64_t largest_block = 0;
  std::vector<wchar_t> name;
  uint32_t pauses_before = 0;
  uint64_t pause_us_before = 0;
};

Lzma7zReader::Lzma7zReader() : impl_(new Impl) {}
Lzma7zReader::~Lzma7zReader() = default;

bool Lzma7zReader::Open(HANDLE file) {
  Impl& m = *impl_;
  if (m.open) return false;
  std::call_once(g_crc_once, [] { CrcGenerateTable(); });
  m.look_buf = static_cast<Byte*>(malloc(kLookBytes));
  if (!m.look_buf) {
    KVLOG(Log::LEVEL_ERROR, L"[unzip7z] out of memory for the read buffer");
    return false;
  }
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  if (!SetFilePointerEx(file, zero, nullptr, FILE_BEGIN)) {
    KVLOG(Log::LEVEL_ERROR, L"[unzip7z] can't read the archive, error " + std::to_wstring(GetLastError()));
    return false;
  }
  m.stream.file = file;
  LookToRead2_CreateVTable(&m.look, False);
  m.look.buf = m.look_buf;
  m.look.bufSize = kLookBytes;
  m.look.realStream = &m.stream.vt;
  LookToRead2_INIT(&m.look);

  SRes res = SzArEx_Open(&m.db, &m.look.vt, &m.alloc.vt, &m.alloc.vt);
  if (res != SZ_OK) {
    KVLOG(Log::LEVEL_ERROR, L"[unzip7z] can't read the archive header: " + ErrorText(res));
    SzArEx_Free(&m.db, &m.alloc.vt);
    SzArEx_Init(&m.db);
    return false;
  }
  uint32_t bad_entry = 0;
  if (!NamesAreText(m.db, &bad_entry)) {
    KVLOG(Log::LEVEL_ERROR, L"[unzip7z] the archive is damaged: the name of entry " +
                                std::to_wstring(bad_entry) +
                                L" is no UTF-16 text (a shifted names block?); nothing extracted");
    SzArEx_Free(&m.db, &m.alloc.vt);
    SzArEx_Init(&m.db);
    return false;
  }
  m.open = true;
  // From here on the database stays as it is; decoding gets its own budget.
  m.alloc.limit_single = kMaxBlockBytes;
  m.alloc.limit_total = m.alloc.current + kMaxBlockBytes;
  return true;
}

uint32_t Lzma7zReader::Count() const { return impl_->open ? impl_->db.NumFiles : 0; }

const wchar_t* Lzma7zReader::Name(uint32_t index) {
  Impl& m = *impl_;
  if (index >= Count()) return nullptr;
  size_t length = SzArEx_GetFileNameUtf16(&m.db, index, nullptr);
  if (length == 0) length = 1;
  if (m.name.size() < length) {
    try {
      m.name.resize(length);
    } catch (...) {
      KVLOG(Log::LEVEL_ERROR, L"[unzip7z] out of memory for an entry name of " + std::to_wstring(length) +
                                  L" characters");
      return nullptr;
    }
  }
  static_assert(sizeof(wchar_t) == sizeof(UInt16), "7z names are UTF-16");
  SzArEx_GetFileNameUtf16(&m.db, index, reinterpret_cast<UInt16*>(m.name.data()));
  m.name[length - 1] = L'\0';
  return m.name.data();
}

bool Lzma7zReader::IsDir(uint32_t index) const {
  return index < Count() && SzArEx_IsDir(&impl_->db, index);
}

bool Lzma7zReader::Extract(uint32_t index, const unsigned char** data, size_t* size) {
  Impl& m = *impl_;
  *data = nullptr;
  *size = 0;
  if (index >= Count()) return false;
  const UInt32 folder = m.db.FileToFolder[index];
  // Empty files have no block; asking the SDK for one would make it drop the
  // block it keeps for the next entries.
  if (folder == 0xFFFFFFFF) return true;
  if (!m.block || folder != m.block_index) {
    UInt64 unpacked = SzAr_GetFolderUnpackSize(&m.db.db, folder);
    if (unpacked > kMaxBlockBytes) {
      KVLOG(Log::LEVEL_ERROR, L"[unzip7z] a solid block of " + std::to_wstring(unpacked) +
                                  L" bytes is more than this process may hold (limit " +
                                  std::to_wstring(kMaxBlockBytes) + L")");
      return false;
    }
    if (unpacked > m.largest_block) m.largest_block = unpacked;
  }
  size_t offset = 0;
  size_t processed = 0;
  SRes res = SzArEx_Extract(&m.db, &m.look.vt, index, &m.block_index, &m.block, &m.block_size, &offset,
                            &processed, &m.alloc.vt, &m.alloc.vt);
  if (res != SZ_OK) {
    KVLOG(Log::LEVEL_ERROR, L"[unzip7z] decoding failed: " + ErrorText(res));
    // The SDK keeps a failed block as if it were good; never reuse it.
    m.DropBlock();
    return false;
  }
  *data = m.block ? m.block + offset : nullptr;
  *size = processed;
  return true;
}

Lzma7zReader::Stats Lzma7zReader::stats() const {
  Stats s;
  s.pauses = t_pauses - impl_->pauses_before;
  s.pause_us = t_pause_us - impl_->pause_us_before;
  s.peak_bytes = impl_->alloc.peak;
  s.largest_block = impl_->largest_block;
  return s;
}

void Lzma7zReader::SetPassBytesForTesting(size_t bytes) { g_pass_bytes = bytes ? bytes : (1 << 18); }

bool Lzma7zReader::DecodeLzmaAloneForTesting(const std::string& file, std::string* out) {
  // An .lzma file: 5 bytes of properties, the unpacked size (64 bits, little
  // endian), then the stream.
  const size_t kHeader = LZMA_PROPS_SIZE + 8;
  if (file.size() < kHeader) return false;
  const Byte* bytes = reinterpret_cast<const Byte*>(file.data());
  UInt64 unpacked = 0;
  for (int i = 7; i >= 0; --i) unpacked = (unpacked << 8) | bytes[LZMA_PROPS_SIZE + i];
  if (unpacked > kMaxBlockBytes) return false;
  LimitedAlloc alloc{{&AllocBytes, &FreeBytes}, 0, 0, kMaxBlockBytes, kMaxBlockBytes};
  CLzmaDec dec;
  LzmaDec_CONSTRUCT(&dec)
  if (LzmaDec_Allocate(&dec, bytes, LZMA_PROPS_SIZE, &alloc.vt) != SZ_OK) return false;
  LzmaDec_Init(&dec);
  out->assign(static_cast<size_t>(unpacked), '\0');
  SizeT out_len = out->size();
  SizeT in_len = file.size() - kHeader;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  SRes res = LzmaDec_DecodeToBuf(&dec, reinterpret_cast<Byte*>(&(*out)[0]), &out_len, bytes + kHeader, &in_len,
                                 LZMA_FINISH_END, &status);
  LzmaDec_Free(&dec, &alloc.vt);
  return res == SZ_OK && out_len == out->size() &&
         (status == LZMA_STATUS_FINISHED_WITH_MARK || status == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK);
}

uint32_t Lzma7zReader::PausesOnThisThreadForTesting() { return t_pauses; }

// ---- The LZMA decoder's two entry points, paced ----
//
// Each call is cut into passes of at most g_pass_bytes of input. All passes
// but the last run with LZMA_FINISH_ANY; if one of them stops at the output
// limit, one more call with the rest of the input and the caller's finish
// mode gives exactly the end-of-stream checks and status of a single call.

#if KV_LZMA_PACING
namespace {

// Sleep(1) takes longer than 1 ms (about 1.1 ms under Wine, more on a busy
// machine): what the pauses really cost is kept with their count.
void Pause() {
  ++t_pauses;
  Stopwatch pausing;
  Sleep(1);
  t_pause_us += pausing.Microseconds();
}

SRes PacedDecodeToDic(CLzmaDec* p, SizeT dicLimit, const Byte* src, SizeT* srcLen,
                      ELzmaFinishMode finishMode, ELzmaStatus* status) {
  const SizeT total = *srcLen;
  const SizeT pass_max = g_pass_bytes.load(std::memory_order_relaxed);
  SizeT done = 0;
  SRes res = SZ_OK;
  for (;;) {
    const SizeT left = total - done;
    if (left > kPaceMinInput) Pause();
    const bool last = left <= pass_max;
    SizeT pass = last ? left : pass_max;
    res = KvLzmaDec_DecodeToDicUnpaced(p, dicLimit, src + done, &pass, last ? finishMode : LZMA_FINISH_ANY,
                                       status);
    done += pass;
    if (last || res != SZ_OK) break;
    if (*status != LZMA_STATUS_NEEDS_MORE_INPUT) {
      if (finishMode != LZMA_FINISH_ANY && *status == LZMA_STATUS_NOT_FINISHED) {
        SizeT rest = total - done;
        res = KvLzmaDec_DecodeToDicUnpaced(p, dicLimit, src + done, &rest, finishMode, status);
        done += rest;
      }
      break;
    }
  }
  *srcLen = done;
  return res;
}

SRes PacedDecodeToBuf(CLzmaDec* p, Byte* dest, SizeT* destLen, const Byte* src, SizeT* srcLen,
                      ELzmaFinishMode finishMode, ELzmaStatus* status) {
  const SizeT in_total = *srcLen;
  const SizeT out_total = *destLen;
  const SizeT pass_max = g_pass_bytes.load(std::memory_order_relaxed);
  SizeT in_done = 0;
  SizeT out_done = 0;
  SRes res = SZ_OK;
  for (;;) {
    const SizeT left = in_total - in_done;
    if (left > kPaceMinInput) Pause();
    const bool last = left <= pass_max;
    SizeT in_cur = last ? left : pass_max;
    SizeT out_cur = out_total - out_done;
    res = KvLzmaDec_DecodeToBufUnpaced(p, dest + out_done, &out_cur, src + in_done, &in_cur,
                                       last ? finishMode : LZMA_FINISH_ANY, status);
    in_done += in_cur;
    out_done += out_cur;
    if (last || res != SZ_OK) break;
    if (*status != LZMA_STATUS_NEEDS_MORE_INPUT) {
      if (finishMode != LZMA_FINISH_ANY && *status == LZMA_STATUS_NOT_FINISHED) {
        SizeT rest = in_total - in_done;
        SizeT no_more = out_total - out_done;
        res = KvLzmaDec_DecodeToBufUnpaced(p, dest + out_done, &no_more, src + in_done, &rest, finishMode,
                                           status);
        in_done += rest;
        out_done += no_more;
      }
      break;
    }
  }
  *srcLen = in_done;
  *destLen = out_done;
  return res;
}

}  // namespace
#endif  // KV_LZMA_PACING

extern "C" SRes LzmaDec_DecodeToDic(CLzmaDec* p, SizeT dicLimit, const Byte* src, SizeT* srcLen,
                                    ELzmaFinishMode finishMode, ELzmaStatus* status) {
#if KV_LZMA_PACING
  if (dicLimit > kPaceMinOutput) return PacedDecodeToDic(p, dicLimit, src, srcLen, finishMode, status);
#endif
  return KvLzmaDec_DecodeToDicUnpaced(p, dicLimit, src, srcLen, finishMode, status);
}

extern "C" SRes LzmaDec_DecodeToBuf(CLzmaDec* p, Byte* dest, SizeT* destLen, const Byte* src, SizeT* srcLen,
                                    ELzmaFinishMode finishMode, ELzmaStatus* status) {
#if KV_LZMA_PACING
  if (*destLen > kPaceMinOutput) return PacedDecodeToBuf(p, dest, destLen, src, srcLen, finishMode, status);
#endif
  return KvLzmaDec_DecodeToBufUnpaced(p, dest, destLen, src, srcLen, finishMode, status);
}
