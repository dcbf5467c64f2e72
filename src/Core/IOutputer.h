#pragma once
#include <cstddef>
#include <string>

// Where the 7z extraction loop (Extract7zArchive) puts the entries it reads.
// Entry names are UTF-16 texts as stored in the archive, with "/" between
// path components; they come straight from the archive and are untrusted.
//
// The three operations keep this slot order: Accept, Write, Continue.
// An outputer is used by one extraction at a time, on the thread that runs it.
class IOutputer {
 public:
  virtual ~IOutputer() = default;

  // Whether the entry is to be decoded and written at all.
  virtual bool Accept(const wchar_t* name) {
    (void)name;
    return true;
  }
  // Stores one entry: a folder (data null, *size 0) or a file of *size bytes
  // at data. False ends the extraction with the result false.
  virtual bool Write(const wchar_t* name, bool is_folder, const unsigned char* data,
                     const size_t* size) = 0;
  // Asked before every entry; false stops the extraction early, keeping the
  // result so far.
  virtual bool Continue() { return true; }
};

// An entry name as it may appear in a log line: control characters (which
// could forge lines) become "?", and very long names are cut.
inline std::wstring EntryNameForLog(const wchar_t* name) {
  const size_t kMaxChars = 200;
  std::wstring out = L"\"";
  if (name) {
    size_t i = 0;
    for (; name[i] && i < kMaxChars; ++i) out += (name[i] < 0x20 || name[i] == 0x7F) ? L'?' : name[i];
    if (name[i]) out += L"...";
  }
  out += L"\"";
  return out;
}
