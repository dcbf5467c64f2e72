#pragma once
// Text helpers of the lobby's answers.
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

namespace lobby {

// Text for an XML element or attribute, or an HTML body: markup characters
// become entities, so a query value can't add elements to an answer.
inline std::string EscapeMarkup(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c; break;
    }
  }
  return out;
}

// "http://<host>" for a request's Host header, for the addresses answers
// give; a header with anything but a plain host and port gives the loopback
// address.
inline std::string BaseOfHost(const std::string& host) {
  bool plain = !host.empty();
  for (char c : host) {
    plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '-');
  }
  return "http://" + (plain ? host : std::string("127.0.0.1"));
}

// Every "{base}" of text replaced by base.
inline std::string FillBase(std::string text, const std::string& base) {
  const std::string tag = "{base}";
  for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + base.size())) {
    text.replace(at, tag.size(), base);
  }
  return text;
}

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
inline std::string Base64Encode(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The whole content of a file; false when it can't be opened.
inline bool ReadFileText(const std::string& path, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::stringstream text;
  text << file.rdbuf();
  out = text.str();
  return true;
}

// The whole content of a file; empty when it can't be read.
inline std::string ReadFileText(const std::string& path) {
  std::string out;
  ReadFileText(path, out);
  return out;
}

}  // namespace lobby
