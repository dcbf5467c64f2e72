#pragma once
// The record a stand-in side program keeps of what it did (KV_SIDE_LOG, see
// platform/programs/SideLog): its lines, read back for a test.
#include <string>
#include <vector>

#include "JSObject.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"

namespace kvtest {

struct SideLine {
  std::string kind;  // "cmd" for the command line, else the line's kind
  std::string text;
};

// The lines of program in the log, in order: "<program><TAB><kind><TAB>
// <text>" for each kind in kinds, any other line of the program as its
// command line (kind "cmd"). Only lines of that kind when one is given.
inline std::vector<SideLine> ReadSideLines(const std::wstring& log, const std::string& program,
                                           const std::vector<std::string>& kinds, const std::string& kind = "") {
  std::vector<SideLine> out;
  const std::string all = ReadFileBytes(log);
  size_t at = 0;
  while (at < all.size()) {
    const size_t end = all.find('\n', at);
    if (end == std::string::npos) break;
    const std::string line = all.substr(at, end - at);
    at = end + 1;
    const size_t t1 = line.find('\t');
    if (t1 == std::string::npos || line.compare(0, t1, program) != 0) continue;
    const size_t t2 = line.find('\t', t1 + 1);
    SideLine l;
    l.kind = "cmd";
    l.text = line.substr(t1 + 1);
    if (t2 != std::string::npos) {
      const std::string k = line.substr(t1 + 1, t2 - t1 - 1);
      for (const std::string& known : kinds) {
        if (k != known) continue;
        l.kind = k;
        l.text = line.substr(t2 + 1);
      }
    }
    if (kind.empty() || l.kind == kind) out.push_back(l);
  }
  return out;
}

// The texts of the lines parsed as JSON (frames a program recorded); a text
// that does not parse is a test failure and gives a null document.
inline std::vector<JSObject> ParseSideFrames(const std::vector<SideLine>& lines) {
  std::vector<JSObject> out;
  for (const SideLine& l : lines) {
    JSObject o;
    EXPECT_TRUE(o.jsonParse(l.text)) << l.text;
    out.push_back(o);
  }
  return out;
}

}  // namespace kvtest
