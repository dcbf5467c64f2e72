/*
 * Tests run from the whole text to its parts: empty, leading separator, colon and control
 * characters first, then the non-empty components in order through ComponentFault. The first test
 * that fails sets the reason and ends the search; a reason still null at the end means the name
 * passes. The name is only read, never rewritten.
 */
#include "KvSafeName.h"

#include <algorithm>
#include <cwchar>
#include <string>

namespace {

bool IsNameSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

wchar_t AsciiUpper(wchar_t c) {
  return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// The component [begin, end) names a device: its stem (up to the first dot,
// blanks before the dot dropped) is one of the reserved names.
bool IsDeviceComponent(const wchar_t* begin, const wchar_t* end) {
  // In "aux .x" the dot is at index 4 and the blank before it is dropped, leaving "AUX"; without a
  // dot the whole component is the stem.
  const wchar_t* stem_end = std::find(begin, end, L'.');
  while (stem_end > begin && stem_end[-1] == L' ') --stem_end;
  std::wstring stem;
  for (const wchar_t* p = begin; p < stem_end; ++p) stem += AsciiUpper(*p);
  static const wchar_t* const kPlain[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  for (const wchar_t* device : kPlain) {
    if (stem == device) return true;
  }
  // The length must be exactly four, so "COM1" is caught while "COM10" passes.
  if (stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0)) {
    wchar_t digit = stem[3];
    // Superscript one, two and three count as digits here too.
    return (digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  }
  return false;
}

// Needs begin < end: all_of is true for an empty range, and end[-1] would lie before the
// component.
const wchar_t* ComponentFault(const wchar_t* begin, const wchar_t* end) {
  if (std::all_of(begin, end, [](wchar_t c) { return c == L'.' || c == L' '; })) {
    return L"\".\" or \"..\" component";
  }
  if (end[-1] == L'.' || end[-1] == L' ') return L"a component ends in a dot or a blank";
  if (IsDeviceComponent(begin, end)) return L"device name";
  return nullptr;
}

}  // namespace

bool IsSafeRelativeName(const wchar_t* name, const wchar_t** why) {
  const wchar_t* reason = nullptr;
  if (name == nullptr || name[0] == L'\0') {
    reason = L"empty name";
  } else if (IsNameSeparator(name[0])) {
    reason = IsNameSeparator(name[1]) ? L"UNC or device path" : L"absolute path";
  } else if (wcschr(name, L':') != nullptr) {
    reason = L"drive or stream (\":\")";
  } else if (std::any_of(name, name + wcslen(name),
                         [](wchar_t c) { return c < 0x20 || c == 0x7F; })) {
    reason = L"control character";
  } else {
    for (const wchar_t* begin = name;;) {
      const wchar_t* end = begin;
      while (*end && !IsNameSeparator(*end)) ++end;
      // An empty component, as in "a//b" or after a final separator, skips the check.
      if (end > begin) reason = ComponentFault(begin, end);
      if (reason != nullptr || *end == L'\0') break;
      begin = end + 1;
    }
  }
  if (why != nullptr) *why = reason;
  return reason == nullptr;
}
