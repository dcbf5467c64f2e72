#include "DMImage.h"

#include <new>

#include "DMFileHelper.h"
#include "DMGdiplus.h"
#include "DMLogDispatch.h"
#include "TimeByKey.h"

namespace DM {

namespace {

constexpr int kMaxSide = 16384;

}  // namespace

DMImage::DMImage(int width, int height)
    : m_width(width),
      m_height(height),
      m_pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0u) {}

DMSmartPtrT<DMImage> DMImage::Create(int width, int height) {
  DMSmartPtrT<DMImage> image;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return image;
  image.Attach(new (std::nothrow) DMImage(width, height));
  return image;
}

uint32_t DMImage::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
  return m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
}

DMSmartPtrT<DMImage> DMImage::LoadFromBuffer(const void* buf, size_t size) {
  KVBASE::TimeSpanScope span("DmSkinDecode");
  DMSmartPtrT<DMImage> result;
  KVBASE::KvComPtr<IStream> stream = ImageStream(buf, size);
  if (!stream) return result;
  {
    Gdiplus::Bitmap decoded(stream.Get(), FALSE);
    if (decoded.GetLastStatus() == Gdiplus::Ok) {
      int w = static_cast<int>(decoded.GetWidth());
      int h = static_cast<int>(decoded.GetHeight());
      DMSmartPtrT<DMImage> image = Create(w, h);
      if (image) {
        // Convert straight into our buffer: 32-bit ARGB is B, G, R, A in
        // memory, rows of w pixels.
        Gdiplus::BitmapData data;
        data.Width = static_cast<UINT>(w);
        data.Height = static_cast<UINT>(h);
        data.Stride = w * 4;
        data.PixelFormat = PixelFormat32bppARGB;
        data.Scan0 = image->MutablePixels();
        data.Reserved = 0;
        Gdiplus::Rect rect(0, 0, w, h);
        if (decoded.LockBits(&rect, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                             PixelFormat32bppARGB, &data) == Gdiplus::Ok) {
          decoded.UnlockBits(&data);
          result = image;
        }
      }
    }
  }
  return result;
}

DMSmartPtrT<DMImage> DMImage::LoadFromFile(LPCWSTR path) {
  DMSmartPtrT<DMImage> result;
  DWORD size = GetFileSizeW(path);
  if (size == 0 || size > 64u * 1024u * 1024u) return result;
  std::string bytes(size, '\0');
  DWORD got = 0;
  if (!GetFileBufW(path, &bytes[0], size, &got) || got != size) return result;
  return LoadFromBuffer(bytes.data(), bytes.size());
}

}  // namespace DM
