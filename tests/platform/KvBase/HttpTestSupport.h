#pragma once
// Helpers shared by the request and download service tests: a gate that
// holds server handlers back, a completion callback held inside, the raw TCP
// listener of tests/support for replies that cpp-httplib can't produce (or
// requests it won't read), MD5 by CryptoAPI, a capture of the services' log
// lines, and polling.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HttpTesting.h"
#include "RawListener.h"

namespace httptest {

// Polls cond every few milliseconds until it holds or ms pass.
inline bool WaitFor(const std::function<bool()>& cond, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    if (cond()) return true;
    if (GetTickCount64() >= end) return cond();
    Sleep(2);
  }
}

// Server handlers wait on it; tests open it before the server stops (a
// handler still waiting would hold the server's stop up to the cap).
class Gate {
 public:
  // True when opened, false when ms passed first.
  bool Wait(DWORD ms = 10000) {
    std::unique_lock<std::mutex> lock(mu_);
    ++waiting_;
    cv_.notify_all();
    bool opened = cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return open_; });
    --waiting_;
    return opened;
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // Blocks until n handlers wait (or ms pass).
  bool WaitForWaiters(int n, DWORD ms = 15000) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return waiting_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  int waiting_ = 0;
};

// A completion callback held inside until the test lets it go, for the
// tests that free a request or download while its callback runs. Declare it
// before the callback object that calls Hold, so it outlives the callback.
class HeldCallback {
 public:
  // Called from the callback: marks it entered and holds it (30 s at most,
  // so that a loaded machine can't let it go before the test does).
  void Hold() {
    entered_ = true;
    release_.Wait(30000);
    left_ = true;
  }
  bool WaitEntered(DWORD ms = 15000) {
    return WaitFor([this] { return entered_.load(); }, ms);
  }
  // Runs free on another thread while the callback is held: free must not
  // return before the callback has.
  void ExpectFreeWaits(const std::function<void()>& free) {
    std::atomic<bool> freed{false};
    bool left_when_freed = false;
    std::thread other([&] {
      free();
      left_when_freed = left_.load();
      freed = true;
    });
    Sleep(150);
    EXPECT_FALSE(freed.load());
    release_.Open();
    other.join();
    EXPECT_TRUE(left_when_freed);
  }

 private:
  Gate release_;
  std::atomic<bool> entered_{false};
  std::atomic<bool> left_{false};
};

inline std::string Md5Hex(const std::string& bytes) {
  HCRYPTPROV prov = 0;
  HCRYPTHASH hash = 0;
  std::string hex;
  if (CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    if (CryptCreateHash(prov, CALG_MD5, 0, 0, &hash)) {
      size_t off = 0;
      bool ok = true;
      while (ok && off < bytes.size()) {
        DWORD n = static_cast<DWORD>(std::min<size_t>(bytes.size() - off, 1u << 20));
        ok = CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data() + off), n, 0) != FALSE;
        off += n;
      }
      BYTE digest[16];
      DWORD size = sizeof(digest);
      if (ok && CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0)) {
        static const char* kHex = "0123456789abcdef";
        for (DWORD i = 0; i < size; ++i) {
          hex += kHex[digest[i] >> 4];
          hex += kHex[digest[i] & 15];
        }
      }
      CryptDestroyHash(hash);
    }
    CryptReleaseContext(prov, 0);
  }
  return hex;
}

// Deterministic bytes that don't compress or repeat in short cycles.
inline std::string PseudoRandomBytes(size_t size, unsigned int seed) {
  std::string out(size, '\0');
  unsigned int x = seed ? seed : 1u;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

// A port on 127.0.0.1 that nobody listens on (bound, then let go).
inline int FreePort() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  int len = sizeof(a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  closesocket(s);
  return ntohs(a.sin_port);
}

using kvtest::RawListener;

// Collects the services' log lines while it lives (one at a time).
class LogCapture {
 public:
  struct Line {
    int level;
    std::wstring text;
  };
  LogCapture() {
    std::lock_guard<std::mutex> lock(Mu());
    Lines().clear();
    SetHttpLogSinkForTesting(&Sink);
  }
  ~LogCapture() { SetHttpLogSinkForTesting(nullptr); }

  std::vector<Line> lines() const {
    std::lock_guard<std::mutex> lock(Mu());
    return Lines();
  }
  // All lines joined, one per line.
  std::wstring all() const {
    std::wstring out;
    for (const Line& l : lines()) out += l.text + L"\n";
    return out;
  }
  bool Has(int level, const std::wstring& part) const {
    for (const Line& l : lines()) {
      if (l.level == level && l.text.find(part) != std::wstring::npos) return true;
    }
    return false;
  }

 private:
  static std::mutex& Mu() {
    static std::mutex mu;
    return mu;
  }
  static std::vector<Line>& Lines() {
    static std::vector<Line> lines;
    return lines;
  }
  static void Sink(int level, const std::wstring& text) {
    std::lock_guard<std::mutex> lock(Mu());
    Lines().push_back(Line{level, text});
  }
};

}  // namespace httptest
