#include "DMImage.h"

#include <wincodec.h>

#include <atomic>
#include <mutex>
#include <new>

#include "DMFileHelper.h"
#include "DMGdiplus.h"
#include "DMLogDispatch.h"
#include "TimeByKey.h"

// Exported by windowscodecs.dll; the SDK headers leave it undeclared.
extern "C" HRESULT WINAPI WICCreateImagingFactory_Proxy(UINT sdkVersion, IWICImagingFactory** factory);

namespace DM {

namespace {

constexpr int kMaxSide = 16384;

// The imaging component's factory, made once without COM's class lookup and
// shared by every thread (it is free-threaded). Null when the component is
// missing: decoding then goes through GDI+ alone.
IWICImagingFactory* WicFactory() {
  static std::once_flag once;
  static IWICImagingFactory* factory = nullptr;
  std::call_once(once, [] {
    HRESULT hr = WICCreateImagingFactory_Proxy(WINCODEC_SDK_VERSION, &factory);
    if (FAILED(hr)) {
      factory = nullptr;
      DMLOG(3, L"[dmimage] no imaging component (0x%08lx); pictures decode with GDI+",
            static_cast<unsigned long>(hr));
    }
  });
  return factory;
}

// The decoder lookup needs COM on the calling thread; a thread that has it
// already (the UI thread) keeps its apartment.
class ComOnThisThread {
 public:
  ComOnThisThread() : m_hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComOnThisThread() {
    if (SUCCEEDED(m_hr)) CoUninitialize();
  }
  ComOnThisThread(const ComOnThisThread&) = delete;
  ComOnThisThread& operator=(const ComOnThisThread&) = delete;

 private:
  HRESULT m_hr;
};

// Decodes the first frame straight into a new picture as 32-bit BGRA with
// straight alpha, the same pixels GDI+ gives for 32-bit ARGB. The imaging
// component is several times quicker than GDI+ for the small skins that
// fill the first paint. False when the component or the bytes fail.
bool DecodeWithWic(const void* buf, size_t size, DMSmartPtrT<DMImage>& out) {
  IWICImagingFactory* factory = WicFactory();
  if (factory == nullptr || size > 0x7FFFFFFF) return false;
  ComOnThisThread com;
  KVBASE::KvComPtr<IWICStream> stream;
  if (FAILED(factory->CreateStream(stream.Receive()))) return false;
  if (FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(buf)),
                                          static_cast<DWORD>(size)))) {
    return false;
  }
  KVBASE::KvComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                              decoder.Receive()))) {
    return false;
  }
  KVBASE::KvComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, frame.Receive()))) return false;
  KVBASE::KvComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(converter.Receive()))) return false;
  if (FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                   nullptr, 0.0, WICBitmapPaletteTypeCustom))) {
    return false;
  }
  UINT w = 0;
  UINT h = 0;
  if (FAILED(converter->GetSize(&w, &h))) return false;
  if (w > static_cast<UINT>(kMaxSide) || h > static_cast<UINT>(kMaxSide)) return false;
  DMSmartPtrT<DMImage> image = DMImage::Create(static_cast<int>(w), static_cast<int>(h));
  if (!image) return false;
  const UINT stride = w * 4;
  if (FAILED(converter->CopyPixels(nullptr, stride, stride * h,
                                   reinterpret_cast<BYTE*>(image->MutablePixels())))) {
    return false;
  }
  out = image;
  return true;
}

// A 1x1 transparent PNG: the decode that loads the decoder.
const unsigned char kTinyPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0B, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9C, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0x01, 0x7A, 0x5E, 0xAB, 0x3F,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

DWORD WINAPI PrepareDecoderThread(void* module) {
  {
    DMSmartPtrT<DMImage> image;
    if (!DecodeWithWic(kTinyPng, sizeof(kTinyPng), image)) {
      DMLOG(3, L"[dmimage] the PNG decoder could not be readied");
    }
  }
  FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
  return 0;
}

}  // namespace

bool DMImage::PrepareDecoderAsync() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return true;
  // The thread's own reference on this module, dropped as it ends.
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCWSTR>(&PrepareDecoderThread), &module)) {
    started = false;
    return false;
  }
  HANDLE thread = CreateThread(nullptr, 0, &PrepareDecoderThread, module, 0, nullptr);
  if (thread == nullptr) {
    FreeLibrary(module);
    started = false;
    return false;
  }
  CloseHandle(thread);
  return true;
}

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
  if (buf == nullptr || size == 0) return result;
  if (DecodeWithWic(buf, size, result)) return result;
  // Formats or systems the imaging component does not handle.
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
  std::string bytes;
  if (!ReadWholeFileW(path, bytes, 64u * 1024u * 1024u)) return DMSmartPtrT<DMImage>();
  return LoadFromBuffer(bytes.data(), bytes.size());
}

}  // namespace DM
