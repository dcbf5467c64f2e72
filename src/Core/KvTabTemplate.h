#pragma once
#include <initializer_list>
#include <string>

#include "KvExport.h"

// The tab layouts' text templates and the escaping of what goes into them.
//
// Tab pages and sub-tab items are built by putting values (titles, icons,
// tags, URLs) into fixed XML templates. Those values come from web pages,
// links, the catalogue and downloaded configuration, so each is escaped
// for an XML attribute first: a quote or "<" can't end the attribute or add
// elements, and the parsed attribute reads back as the value that was put
// in. Ordinary text (no markup characters) comes out unchanged.
//
// Callable from any thread; no state.
class KV_EXPORT KvTabTemplate {
 public:
  // & < > " ' become entities; tab, line feed and carriage return become
  // character references (so they survive attribute normalisation); other
  // control characters, which XML can't hold, are dropped.
  static std::wstring EscapeXml(const std::wstring& value);
  // The template with its "%s" markers replaced, left to right, by the
  // values, each escaped. Markers without a value become empty; values
  // without a marker are ignored. Nothing else in the template is read as
  // a format, so a value can never be taken for one.
  static std::wstring Fill(const wchar_t* templ, std::initializer_list<std::wstring> values);
};
