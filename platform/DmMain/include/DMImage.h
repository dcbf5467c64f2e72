#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "DMRefNum.h"
#include "DMSmartPtrT.h"
#include "DmMainDef.h"

namespace DM {

// A decoded picture: 32-bit pixels, top row first, rows of Width() pixels,
// each pixel B, G, R, A in memory (straight, not premultiplied alpha).
// Images that skins hold are never changed after decoding (a reload makes a
// new image), so any thread may read them; Create gives a blank picture for
// the owner to fill before sharing it.
class DM_EXPORT DMImage : public DMRefNum {
 public:
  // Decodes PNG (or BMP, GIF, JPEG) bytes with the imaging component, or
  // GDI+ where that fails; null when they do not
  // decode. Pictures over 16384 pixels on a side are refused.
  static DMSmartPtrT<DMImage> LoadFromBuffer(const void* buf, size_t size);
  static DMSmartPtrT<DMImage> LoadFromFile(LPCWSTR path);
  // Readies the imaging component's PNG decoder on a short thread of its
  // own, once per process: the first decode loads it, which takes longer
  // than decoding all the small skins of a first paint. Called as a first
  // paint draws near, it overlaps that load with making the window. Nothing
  // is kept: a skin is still decoded when it is first drawn. False when the
  // thread could not be started (the first decode then loads it).
  static bool PrepareDecoderAsync();
  // A transparent picture of that size; null for a size of 0 or one over
  // the limit.
  static DMSmartPtrT<DMImage> Create(int width, int height);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  const uint32_t* Pixels() const { return m_pixels.data(); }
  uint32_t* MutablePixels() { return m_pixels.data(); }
  // The pixel at (x, y) as 0xAARRGGBB; 0 outside the picture.
  uint32_t Pixel(int x, int y) const;

 private:
  DMImage(int width, int height);

  int m_width;
  int m_height;
  std::vector<uint32_t> m_pixels;
};

}  // namespace DM
