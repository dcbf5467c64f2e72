#pragma once
// Text helpers of the services' answers.
#include <string>

namespace lobby {

// Text for an XML attribute or HTML body: markup characters become
// entities, so a query value or a name can't add elements to an answer.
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
