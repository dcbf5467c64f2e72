#include "KvPinyin.h"

#include <algorithm>

#include "PinyinTable.inc"  // generated from the Unicode Han database

namespace {

// The syllable of a code point, or nullptr when it has no Mandarin reading.
const char* SyllableOf(unsigned int cp) {
  // Every reading is at or above U+3400 (CJK extension A).
  if (cp < 0x3400) return nullptr;
  const unsigned int* end = kvpinyin::kCodePoints + kvpinyin::kCount;
  const unsigned int* hit = std::lower_bound(kvpinyin::kCodePoints, end, cp);
  if (hit == end || *hit != cp) return nullptr;
  return kvpinyin::kSyllables[kvpinyin::kSyllableOf[hit - kvpinyin::kCodePoints]];
}

}  // namespace

namespace KVBASE {

std::wstring ChineseConvertPy(const std::wstring& text, bool initials_only) {
  std::wstring out;
  out.reserve(text.size() * (initials_only ? 1 : 4));
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned int c = static_cast<unsigned short>(text[i]);
    size_t units = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      unsigned int d = static_cast<unsigned short>(text[i + 1]);
      if (d >= 0xDC00 && d <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        units = 2;
      }
    }
    const char* syllable = SyllableOf(c);
    if (!syllable) {
      out.append(text, i, units);
    } else if (initials_only) {
      out.push_back(static_cast<wchar_t>(syllable[0]));
    } else {
      for (const char* p = syllable; *p; ++p) out.push_back(static_cast<wchar_t>(*p));
    }
    i += units - 1;
  }
  return out;
}

}  // namespace KVBASE
