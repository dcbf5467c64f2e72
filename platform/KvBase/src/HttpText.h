#pragma once
// Text helpers shared by the request and download services: header checks,
// and log lines that never carry a secret. Callers hand URLs and paths over
// as narrow text, some in UTF-8 and some in the ANSI code page:
// kvutil::NarrowToWide (UtilText.h) reads them.
#include <string>

#include "UtilText.h"

namespace kvhttp {

using kvutil::NarrowToWide;

// WinHTTP takes header text as UTF-16 and writes it out as UTF-8, so UTF-8
// values (the login cookie) reach the server byte for byte. Other bytes are
// widened one to one, the closest WinHTTP gets to sending them unchanged.
std::wstring HeaderToWide(const std::string& text);

// A header name is an RFC 7230 token; a value holds no CR, LF or NUL, so a
// caller's text can't smuggle in a header line of its own.
bool IsHeaderName(const std::string& name);
bool IsHeaderValue(const std::string& value);
// A method is a token too.
bool IsMethodName(const std::string& method);

// The URL as it may appear in a log line: the values of secret query
// parameters (Log::IsSecretKey) are replaced by "***", so are the user-info
// part and a fragment; long URLs are cut.
std::wstring UrlForLog(const std::string& url);

// Logs "<tag> <where> failed (out of memory?)" for an exception caught at
// the service's edge; never throws.
void NoteException(const wchar_t* tag, const wchar_t* where) noexcept;

// Writes a log line through the library's log (and the test sink, if set).
void Emit(int level, const char* file, const char* func, int line, const std::wstring& text) noexcept;

}  // namespace kvhttp

#define KV_HTTPLOG(level, text) ::kvhttp::Emit((level), __FILE__, __func__, __LINE__, (text))
