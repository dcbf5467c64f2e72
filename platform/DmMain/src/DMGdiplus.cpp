#include "DMGdiplus.h"

#include <mutex>

#include "DMLogDispatch.h"

namespace DM {

bool EnsureGdiplus() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::Status status = Gdiplus::GdiplusStartup(&token, &input, nullptr);
    started = status == Gdiplus::Ok;
    if (!started) DMLOG(4, L"[dmgdiplus] GdiplusStartup failed (%d)", static_cast<int>(status));
  });
  return started;
}

}  // namespace DM
