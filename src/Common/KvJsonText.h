#pragma once
#include <string>

#include "KvExport.h"

// Text put between the quotes of a JSON string that the hall builds by
// formatting (the messages to its side programs: toolbar, key tool). A game
// name, account, cookie or address may hold a quote or a backslash; inserted
// as it is, it would end the string early, break the message or add members
// of the sender's choosing. JsonEscape gives the text's JSON string form
// without the surrounding quotes: '"' and '\\' get a backslash, the control
// characters below U+0020 become \b \f \n \r \t or \u00XX. Everything else,
// '/' and non-ASCII text included, is copied as it is, so plain values come
// out byte for byte.
//
// Callable from any thread; keeps no state.
KV_EXPORT std::wstring JsonEscape(const std::wstring& text);
