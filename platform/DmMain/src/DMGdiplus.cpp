/*
 * Starts GDI+ at most once per process and makes image streams only after that start has worked.
 */
#include "DMGdiplus.h"

#include <shlwapi.h>

#include <mutex>

#include "DMLogDispatch.h"

namespace DM {

bool EnsureGdiplus() {
  static std::once_flag once;
  static bool started = false;
  // Threads arriving during the start wait here, so they read the final value of started. A failed
  // start is not tried again.
  std::call_once(once, [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::Status status = Gdiplus::GdiplusStartup(&token, &input, nullptr);
    started = status == Gdiplus::Ok;
    if (!started) DMLOG(4, L"[dmgdiplus] GdiplusStartup failed (%d)", static_cast<int>(status));
  });
  return started;
}

KVBASE::KvComPtr<IStream> ImageStream(const void* buf, size_t size) {
  KVBASE::KvComPtr<IStream> stream;
  if (buf == nullptr || size == 0 || size > 0x7FFFFFFF || !EnsureGdiplus()) return stream;
  stream.Attach(SHCreateMemStream(static_cast<const BYTE*>(buf), static_cast<UINT>(size)));
  return stream;
}

}  // namespace DM
