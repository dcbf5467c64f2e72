/*
 * Gives access to the application's implementation object and offers small string helpers, all
 * inline and without state of their own.
 */
#pragma once
// Small readers shared by the tab manager's units (KvTabMgr*.cpp).
#include <string>

#include "Bundle.h"
#include "DMXmlNode.h"
#include "KvMain.h"
#include "KvMainImpl.h"
#include "KvString.h"
#include "KvUtils.h"

namespace kvtabmgr {

// Null when the facade singleton does not exist, so test the result before use.
inline KvMainImpl* Impl() {
  KvMain* facade = KvMain::getSingletonPtr();
  return facade ? facade->GetImpl() : nullptr;
}

inline bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  return KVBASE::CompareNoCase(a, b) == 0;
}

inline std::wstring Lower(std::wstring text) {
  KVBASE::ToLower(text);
  return text;
}

// Case-sensitive; a text shorter than the prefix simply does not match.
inline bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::char_traits<wchar_t>::length(prefix), prefix) == 0;
}

}  // namespace kvtabmgr
