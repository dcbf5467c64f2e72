#pragma once
// MD5 (RFC 1321), our own implementation: the digest of large downloads is
// checked on every install, and this runs several times faster than the
// system provider under the emulation layer. Not thread-safe per object.
#include <cstddef>
#include <cstdint>

namespace kvutil {

class Md5 {
 public:
  Md5();
  void Update(const void* data, size_t size);
  // Finishes the digest; the object must not be updated afterwards.
  void Final(unsigned char digest[16]);

 private:
  void Blocks(const unsigned char* data, size_t count);

  uint32_t state_[4];
  uint64_t length_ = 0;  // bytes hashed so far
  unsigned char buffer_[64];
  size_t buffered_ = 0;
};

}  // namespace kvutil
