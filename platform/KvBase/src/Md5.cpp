/*
 * Computes an MD5 digest over data that arrives in pieces of any size. Update completes a partly
 * filled 64-byte buffer first, hands whole blocks straight from the caller's memory to Blocks, and
 * keeps the remainder for the next call. Blocks folds each block into the four words of state_.
 * Final pads through Update as well, so the last block takes the same path, then writes the state
 * out as bytes. An object serves one message: nothing sets state_ back to its start values after
 * Final.
 */
#include "Md5.h"

#include <cstring>

namespace kvutil {

namespace {

// n must stay between 1 and 31, since a shift by 32 would be undefined. The steps below use 4 to
// 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Goes through memcpy because p can point anywhere in the caller's data, where a direct 32-bit
// read could be misaligned.
inline uint32_t Load(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);  // the target is little-endian, as MD5 wants
  return v;
}

// The four rounds' functions in the forms that need the fewest operations.
#define KV_MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Selects bitwise: where z has a 1 the bit comes from x, elsewhere from y. F does the same with x
// choosing between y and z.
#define KV_MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define KV_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define KV_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Expands to two statements and names its arguments more than once, so use it only as a full
// statement with plain variables, never as the unbraced body of an if.
#define KV_MD5_STEP(f, a, b, c, d, x, t, s) \
  (a) += f((b), (c), (d)) + (x) + (t);     \
  (a) = Rotl((a), (s)) + (b)

}  // namespace

Md5::Md5() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
}

// Reads exactly count * 64 bytes. The working words carry over from block to block and reach
// state_ only after the loop, so a count of 0 changes nothing.
void Md5::Blocks(const unsigned char* p, size_t count) {
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (; count; --count, p += 64) {
    const uint32_t x0 = Load(p), x1 = Load(p + 4), x2 = Load(p + 8), x3 = Load(p + 12);
    const uint32_t x4 = Load(p + 16), x5 = Load(p + 20), x6 = Load(p + 24), x7 = Load(p + 28);
    const uint32_t x8 = Load(p + 32), x9 = Load(p + 36), x10 = Load(p + 40), x11 = Load(p + 44);
    const uint32_t x12 = Load(p + 48), x13 = Load(p + 52), x14 = Load(p + 56), x15 = Load(p + 60);
    // Kept for the additions at the end of the block, which mix the state before the block into
    // the result.
    const uint32_t sa = a, sb = b, sc = c, sd = d;

    // The variables trade roles from step to step (a, d, c, b is the one written) so that no
    // values need moving. Each step uses the result of the one before, so the order is fixed.
    KV_MD5_STEP(KV_MD5_F, a, b, c, d, x0, 0xd76aa478, 7);
    KV_MD5_STEP(KV_MD5_F, d, a, b, c, x1, 0xe8c7b756, 12);
    KV_MD5_STEP(KV_MD5_F, c, d, a, b, x2, 0x242070db, 17);
    KV_MD5_STEP(KV_MD5_F, b, c, d, a, x3, 0xc1bdceee, 22);
    KV_MD5_STEP(KV_MD5_F, a, b, c, d, x4, 0xf57c0faf, 7);
    KV_MD5_STEP(KV_MD5_F, d, a, b, c, x5, 0x4787c62a, 12);
    KV_MD5_STEP(KV_MD5_F, c, d, a, b, x6, 0xa8304613, 17);
    KV_MD5_STEP(KV_MD5_F, b, c, d, a, x7, 0xfd469501, 22);
    KV_MD5_STEP(KV_MD5_F, a, b, c, d, x8, 0x698098d8, 7);
    KV_MD5_STEP(KV_MD5_F, d, a, b, c, x9, 0x8b44f7af, 12);
    KV_MD5_STEP(KV_MD5_F, c, d, a, b, x10, 0xffff5bb1, 17);
    KV_MD5_STEP(KV_MD5_F, b, c, d, a, x11, 0x895cd7be, 22);
    KV_MD5_STEP(KV_MD5_F, a, b, c, d, x12, 0x6b901122, 7);
    KV_MD5_STEP(KV_MD5_F, d, a, b, c, x13, 0xfd987193, 12);
    KV_MD5_STEP(KV_MD5_F, c, d, a, b, x14, 0xa679438e, 17);
    KV_MD5_STEP(KV_MD5_F, b, c, d, a, x15, 0x49b40821, 22);

    // This round takes the words in steps of 5 from x1, modulo 16: 1, 6, 11, 0, 5 and so on.
    KV_MD5_STEP(KV_MD5_G, a, b, c, d, x1, 0xf61e2562, 5);
    KV_MD5_STEP(KV_MD5_G, d, a, b, c, x6, 0xc040b340, 9);
    KV_MD5_STEP(KV_MD5_G, c, d, a, b, x11, 0x265e5a51, 14);
    KV_MD5_STEP(KV_MD5_G, b, c, d, a, x0, 0xe9b6c7aa, 20);
    KV_MD5_STEP(KV_MD5_G, a, b, c, d, x5, 0xd62f105d, 5);
    KV_MD5_STEP(KV_MD5_G, d, a, b, c, x10, 0x02441453, 9);
    KV_MD5_STEP(KV_MD5_G, c, d, a, b, x15, 0xd8a1e681, 14);
    KV_MD5_STEP(KV_MD5_G, b, c, d, a, x4, 0xe7d3fbc8, 20);
    KV_MD5_STEP(KV_MD5_G, a, b, c, d, x9, 0x21e1cde6, 5);
    KV_MD5_STEP(KV_MD5_G, d, a, b, c, x14, 0xc33707d6, 9);
    KV_MD5_STEP(KV_MD5_G, c, d, a, b, x3, 0xf4d50d87, 14);
    KV_MD5_STEP(KV_MD5_G, b, c, d, a, x8, 0x455a14ed, 20);
    KV_MD5_STEP(KV_MD5_G, a, b, c, d, x13, 0xa9e3e905, 5);
    KV_MD5_STEP(KV_MD5_G, d, a, b, c, x2, 0xfcefa3f8, 9);
    KV_MD5_STEP(KV_MD5_G, c, d, a, b, x7, 0x676f02d9, 14);
    KV_MD5_STEP(KV_MD5_G, b, c, d, a, x12, 0x8d2a4c8a, 20);

    // Here the words go in steps of 3 from x5: 5, 8, 11, 14, 1.
    KV_MD5_STEP(KV_MD5_H, a, b, c, d, x5, 0xfffa3942, 4);
    KV_MD5_STEP(KV_MD5_H, d, a, b, c, x8, 0x8771f681, 11);
    KV_MD5_STEP(KV_MD5_H, c, d, a, b, x11, 0x6d9d6122, 16);
    KV_MD5_STEP(KV_MD5_H, b, c, d, a, x14, 0xfde5380c, 23);
    KV_MD5_STEP(KV_MD5_H, a, b, c, d, x1, 0xa4beea44, 4);
    KV_MD5_STEP(KV_MD5_H, d, a, b, c, x4, 0x4bdecfa9, 11);
    KV_MD5_STEP(KV_MD5_H, c, d, a, b, x7, 0xf6bb4b60, 16);
    KV_MD5_STEP(KV_MD5_H, b, c, d, a, x10, 0xbebfbc70, 23);
    KV_MD5_STEP(KV_MD5_H, a, b, c, d, x13, 0x289b7ec6, 4);
    KV_MD5_STEP(KV_MD5_H, d, a, b, c, x0, 0xeaa127fa, 11);
    KV_MD5_STEP(KV_MD5_H, c, d, a, b, x3, 0xd4ef3085, 16);
    KV_MD5_STEP(KV_MD5_H, b, c, d, a, x6, 0x04881d05, 23);
    KV_MD5_STEP(KV_MD5_H, a, b, c, d, x9, 0xd9d4d039, 4);
    KV_MD5_STEP(KV_MD5_H, d, a, b, c, x12, 0xe6db99e5, 11);
    KV_MD5_STEP(KV_MD5_H, c, d, a, b, x15, 0x1fa27cf8, 16);
    KV_MD5_STEP(KV_MD5_H, b, c, d, a, x2, 0xc4ac5665, 23);

    // And here in steps of 7 from x0: 0, 7, 14, 5, 12.
    KV_MD5_STEP(KV_MD5_I, a, b, c, d, x0, 0xf4292244, 6);
    KV_MD5_STEP(KV_MD5_I, d, a, b, c, x7, 0x432aff97, 10);
    KV_MD5_STEP(KV_MD5_I, c, d, a, b, x14, 0xab9423a7, 15);
    KV_MD5_STEP(KV_MD5_I, b, c, d, a, x5, 0xfc93a039, 21);
    KV_MD5_STEP(KV_MD5_I, a, b, c, d, x12, 0x655b59c3, 6);
    KV_MD5_STEP(KV_MD5_I, d, a, b, c, x3, 0x8f0ccc92, 10);
    KV_MD5_STEP(KV_MD5_I, c, d, a, b, x10, 0xffeff47d, 15);
    KV_MD5_STEP(KV_MD5_I, b, c, d, a, x1, 0x85845dd1, 21);
    KV_MD5_STEP(KV_MD5_I, a, b, c, d, x8, 0x6fa87e4f, 6);
    KV_MD5_STEP(KV_MD5_I, d, a, b, c, x15, 0xfe2ce6e0, 10);
    KV_MD5_STEP(KV_MD5_I, c, d, a, b, x6, 0xa3014314, 15);
    KV_MD5_STEP(KV_MD5_I, b, c, d, a, x13, 0x4e0811a1, 21);
    KV_MD5_STEP(KV_MD5_I, a, b, c, d, x4, 0xf7537e82, 6);
    KV_MD5_STEP(KV_MD5_I, d, a, b, c, x11, 0xbd3af235, 10);
    KV_MD5_STEP(KV_MD5_I, c, d, a, b, x2, 0x2ad7d2bb, 15);
    KV_MD5_STEP(KV_MD5_I, b, c, d, a, x9, 0xeb86d391, 21);

    a += sa;
    b += sb;
    c += sc;
    d += sd;
  }
  state_[0] = a;
  state_[1] = b;
  state_[2] = c;
  state_[3] = d;
}

// Between calls buffered_ is below 64. With 10 bytes waiting and 150 coming in, 54 fill the
// buffer, 64 are hashed in place and 32 are kept.
void Md5::Update(const void* data, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  length_ += size;
  if (buffered_) {
    size_t take = 64 - buffered_;
    if (take > size) take = size;
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    size -= take;
    // All input went into the buffer without filling it, so there is nothing to hash yet.
    if (buffered_ < 64) return;
    Blocks(buffer_, 1);
    buffered_ = 0;
  }
  if (size >= 64) {
    Blocks(p, size / 64);
    // Skips the whole blocks just hashed: for a size of 200 that is 192, leaving 8.
    p += size & ~static_cast<size_t>(63);
    size &= 63;
  }
  if (size) {
    std::memcpy(buffer_, p, size);
    buffered_ = size;
  }
}

void Md5::Final(unsigned char digest[16]) {
  // Taken before the padding, because Update adds the padding to length_ too.
  uint64_t bits = length_ * 8;
  static const unsigned char kPad[64] = {0x80};
  // Pads to 56 bytes modulo 64, leaving 8 for the length. With 3 bytes buffered the pad is 53;
  // with 60 there is no room, so it is 60 and runs into a second block. The result lies between 1
  // and 64, so kPad is long enough and its 0x80 byte is always included.
  size_t pad = buffered_ < 56 ? 56 - buffered_ : 120 - buffered_;
  Update(kPad, pad);
  unsigned char len[8];
  for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(bits >> (8 * i));
  Update(len, 8);
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first: a word 0x67452301 comes out as 01 23 45 67.
    for (int k = 0; k < 4; ++k) digest[i * 4 + k] = static_cast<unsigned char>(state_[i] >> (8 * k));
  }
}

}  // namespace kvutil
