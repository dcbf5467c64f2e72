#pragma once
// Small PNG pictures for the services' answers (head images and the like):
// 8-bit RGB, no interlacing, the image data in stored (uncompressed)
// deflate blocks, which every PNG reader accepts.
#include <cstdint>
#include <string>

namespace lobby {

// A width x height picture of two colours (0xRRGGBB): the face colour with
// a band of the second colour across its middle third. Empty for a size
// outside 1..1024.
std::string MakeBandPng(int width, int height, uint32_t face, uint32_t band);

}  // namespace lobby
