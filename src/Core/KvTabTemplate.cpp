/*
 * Copies a tab template in one pass and puts each escaped value where a marker stands; inserted
 * text is not scanned again, so a value containing %s stays literal.
 */
#include "KvTabTemplate.h"

std::wstring KvTabTemplate::EscapeXml(const std::wstring& value) {
  std::wstring out;
  out.reserve(value.size());
  for (wchar_t c : value) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      case L'\'': out += L"&apos;"; break;
      case L'\t': out += L"&#9;"; break;
      case L'\n': out += L"&#10;"; break;
      case L'\r': out += L"&#13;"; break;
      default:
        if (c >= 0x20 && c != 0xFFFE && c != 0xFFFF) out += c;
        break;
    }
  }
  return out;
}

std::wstring KvTabTemplate::Fill(const wchar_t* templ, std::initializer_list<std::wstring> values) {
  std::wstring out;
  if (templ == nullptr) return out;
  auto next = values.begin();
  for (const wchar_t* p = templ; *p; ++p) {
    // Looking at p[1] stays in bounds, because p[0] is not the terminator here. A % before any
    // other character is copied as it stands.
    if (p[0] == L'%' && p[1] == L's') {
      if (next != values.end()) out += EscapeXml(*next++);
      ++p;
      continue;
    }
    out += *p;
  }
  return out;
}
