#pragma once
#include <string>

namespace kvtest {

// UTF-16 -> UTF-8, for comparing with file contents.
std::string Utf8(const std::wstring& text);
// The running program's file name without folder and extension.
std::wstring ExeBaseName();

}  // namespace kvtest
