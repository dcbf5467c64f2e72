#pragma once
// Helpers shared by the DmMain tests.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DMLogDispatch.h"

namespace dmtest {

// The fixtures folder copied beside the test binary, with a trailing
// backslash.
inline std::wstring Fixtures() { return kvtest::BinDir() + L"DmMainFixtures\\"; }
inline std::wstring PackDir() { return Fixtures() + L"pack"; }
inline std::wstring Image(const wchar_t* name) { return Fixtures() + L"images\\" + name; }

struct LogLine {
  int level;
  std::wstring func;
  std::wstring file;
  int line;
  std::wstring text;
};

// Captures the framework's log lines while it lives.
class LogCapture {
 public:
  LogCapture() {
    Lines().clear();
    DM::DMLogDispatch::SetSinkForTesting(&Sink);
  }
  ~LogCapture() { DM::DMLogDispatch::SetSinkForTesting(nullptr); }

  std::vector<LogLine> lines() {
    std::lock_guard<std::mutex> guard(Mutex());
    return Lines();
  }
  // Whether some line at `level` contains `part`.
  bool Has(int level, const std::wstring& part) {
    for (const LogLine& l : lines()) {
      if (l.level == level && l.text.find(part) != std::wstring::npos) return true;
    }
    return false;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<LogLine>& Lines() {
    static std::vector<LogLine> lines;
    return lines;
  }
  static void Sink(int level, const std::wstring& func, const std::wstring& file, int line,
                   const std::wstring& text) {
    std::lock_guard<std::mutex> guard(Mutex());
    Lines().push_back(LogLine{level, func, file, line, text});
  }
};

// A 32-bit top-down DIB selected into a memory DC, cleared to 0 (transparent
// black), for reading back what a skin drew.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bmp_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bmp_);
    Clear(0);
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  void Clear(DWORD argb) {
    GdiFlush();
    for (int i = 0; i < w_ * h_; ++i) bits_[i] = argb;
  }
  // 0xAARRGGBB as stored (premultiplied when alpha is below 255).
  DWORD At(int x, int y) const {
    GdiFlush();
    return bits_[y * w_ + x];
  }
  DWORD Rgb(int x, int y) const { return At(x, y) & 0x00FFFFFF; }

 private:
  int w_;
  int h_;
  HDC dc_ = nullptr;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;
  DWORD* bits_ = nullptr;
};

// Channel c (0 blue, 8 green, 16 red, 24 alpha) of a pixel.
inline int Chan(DWORD px, int shift) { return static_cast<int>((px >> shift) & 0xFF); }

}  // namespace dmtest
