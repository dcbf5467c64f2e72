/*
 * Decides whether a text is a plain dotted name, testing its length and ends first and then each
 * character; only ASCII letters count.
 */
#include "PageScriptName.h"

namespace pagehost {

bool IsScriptFunctionName(const std::wstring& name) {
  if (name.empty() || name.size() > 128) return false;
  if (name.front() == L'.' || name.back() == L'.') return false;
  if (name.front() >= L'0' && name.front() <= L'9') return false;
  wchar_t prev = 0;
  for (wchar_t c : name) {
    bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' ||
              c == L'.';
    if (!ok) return false;
    // Refuses "a..b", whose middle step is empty.
    if (c == L'.' && prev == L'.') return false;
    prev = c;
  }
  return true;
}

}  // namespace pagehost
