#pragma once
// The answer a web page gets to its anti-cheat challenge ("GetAntiClientResult"):
// proof that it talks to a real hall client and not to a script.
//
// The algorithm is this library's own (see the folder's README): the answer
// is the first 16 bytes of SHA-256 over the UTF-8 bytes of
// "tzgame5.anticlient.v1\n" followed by the code, as 32 lower-case hex
// digits. An empty code, one longer than 4096 characters, or one holding a
// control character gets an empty answer. Callable from any thread.
#include <string>

#include "KvBaseDef.h"

class KVBASE_API AntiClientHelper {
 public:
  static std::wstring calcAntiCodeRes(const wchar_t* code);
  static std::wstring calcAntiCodeRes(const std::wstring& code) { return calcAntiCodeRes(code.c_str()); }
};
