#pragma once
#include <string>

namespace pagehost {

// True when name may be called as a page function: letters, digits, "_" and
// "." only, at most 128 characters, no empty step between dots, not
// starting with a digit. Anything else could be script text.
bool IsScriptFunctionName(const std::wstring& name);

}  // namespace pagehost
