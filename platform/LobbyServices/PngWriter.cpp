/*
 * Builds PNG files in memory as byte strings, without a compression library. MakeBandPng fills a
 * pixel array and hands it to MakePixelPng, which lays the rows out as scanlines, wraps them with
 * StoredZlib and writes the signature and three chunks through PutChunk. Two checksums are
 * involved: Crc32 for each chunk, and Adler32 over the unwrapped scanlines at the end of the zlib
 * stream.
 */
#include "PngWriter.h"

#include <algorithm>
#include <array>
#include <vector>

namespace lobby {
namespace {

uint32_t Crc32(const std::string& bytes, size_t from) {
  // The table is built once, on the first call; initialisation of a local static is thread-safe in
  // C++.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = from; i < bytes.size(); ++i) {
    c = table[(c ^ static_cast<uint8_t>(bytes[i])) & 0xFF] ^ (c >> 8);
  }
  return c ^ 0xFFFFFFFFu;
}

uint32_t Adler32(const std::string& bytes) {
  uint32_t a = 1, b = 0;
  for (char ch : bytes) {
    a = (a + static_cast<uint8_t>(ch)) % 65521u;
    b = (b + a) % 65521u;
  }
  return (b << 16) | a;
}

void PutBE32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutBE32(out, static_cast<uint32_t>(data.size()));
  // Taken after the length is written, because a chunk's CRC covers its type and data but not its
  // length.
  const size_t start = out.size();
  out.append(type, 4);
  out += data;
  PutBE32(out, Crc32(out, start));
}

// A zlib stream of stored deflate blocks.
std::string StoredZlib(const std::string& raw) {
  std::string z("\x78\x01", 2);
  size_t at = 0;
  do {
    // A stored block has a 16-bit length, so longer data is split: 70000 bytes become a block of
    // 65535 with flag 0 and a last one of 4465 with flag 1. The length goes low byte first,
    // followed by its complement.
    const size_t n = std::min<size_t>(raw.size() - at, 65535);
    const bool last = at + n == raw.size();
    z += static_cast<char>(last ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  PutBE32(z, Adler32(raw));
  return z;
}

}  // namespace

std::string MakeBandPng(int width, int height, uint32_t face, uint32_t band) {
  if (width < 1 || width > 1024 || height < 1 || height > 1024) return std::string();
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    // Integer division sets the edges: a height of 10 gives the band rows 3 to 5, and a height of
    // 1 gives no band at all.
    const uint32_t colour = (y >= height / 3 && y < 2 * height / 3) ? band : face;
    std::fill_n(pixels.begin() + static_cast<ptrdiff_t>(y) * width, width, colour);
  }
  return MakePixelPng(width, height, pixels);
}

std::string MakePixelPng(int width, int height, const std::vector<uint32_t>& pixels) {
  if (width < 1 || width > 1024 || height < 1 || height > 1024 ||
      pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return std::string();
  }
  std::string raw;
  // Each row takes one filter byte and three bytes per pixel, so a 2 x 2 picture needs 14 bytes.
  raw.reserve(static_cast<size_t>(height) * (1 + 3 * static_cast<size_t>(width)));
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < width; ++x) {
      const uint32_t colour = pixels[static_cast<size_t>(y) * width + x];
      raw += static_cast<char>((colour >> 16) & 0xFF);
      raw += static_cast<char>((colour >> 8) & 0xFF);
      raw += static_cast<char>(colour & 0xFF);
    }
  }
  std::string header;
  PutBE32(header, static_cast<uint32_t>(width));
  PutBE32(header, static_cast<uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", StoredZlib(raw));
  PutChunk(png, "IEND", std::string());
  return png;
}

}  // namespace lobby
