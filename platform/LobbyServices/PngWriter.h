#pragma once
// Small PNG pictures for the services' answers (head images and the like):
// 8-bit RGB, no interlacing, the image data in stored (uncompressed)
// deflate blocks, which every PNG reader accepts.
#include <cstdint>
#include <string>
#include <vector>

namespace lobby {

// A width x height picture of two colours (0xRRGGBB): the face colour with
// a band of the second colour across its middle third. Empty for a size
// outside 1..1024.
std::string MakeBandPng(int width, int height, uint32_t face, uint32_t band);
// A width x height picture of the given pixels (0xRRGGBB, rows top first).
// Empty for a size outside 1..1024 or a pixel count that does not match.
std::string MakePixelPng(int width, int height, const std::vector<uint32_t>& pixels);

}  // namespace lobby
