#pragma once
#include <string>

namespace kvtest {

// UTF-16 -> UTF-8, for comparing with file contents.
std::string Utf8(const std::wstring& text);
// How often what occurs in text (overlapping occurrences count).
int CountOf(const std::string& text, const std::string& what);
// The running program's file name without folder and extension.
std::wstring ExeBaseName();

}  // namespace kvtest
