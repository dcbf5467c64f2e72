#pragma once
// Text helpers of the lobby's answers.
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

}  // namespace lobby
