/*
 * Answers searches from a table built once, at registration, out of the games passed in and the
 * activities file. Each row carries its lower-case keys ready made, so a query converts just the
 * keyword and then scans the rows for it as a substring. Both handlers share the table through one
 * pointer and only read it, which is why the row pointers that lookups hand out stay valid and no
 * lock is taken.
 */
#include "SearchService.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "KvPinyin.h"
#include "LobbyJson.h"
#include "LobbyText.h"
#include "httplib.h"

namespace lobby {
namespace {

const char kJson[] = "application/json; charset=utf-8";
constexpr size_t kMaxRows = 10;
constexpr size_t kRecommendations = 3;

std::wstring Wide(const std::string& utf8) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered first. The
  // first call measures and the second fills; with an explicit length no terminator is counted.
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

std::wstring Lower(std::wstring text) {
  // CharLowerBuffW changes the buffer in place and takes a length, so the text needs no
  // terminator.
  if (!text.empty()) CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

struct Row {
  std::string code;
  std::string name;
  std::string link;  // type 4; may begin with "/" (the requested host)
  int type = 3;
  // The three keys a keyword is matched against, lower case.
  std::wstring keys[3];
};

Row MakeRow(const std::string& code, const std::string& name, const std::string& link, int type) {
  Row r;
  r.code = code;
  r.name = name;
  r.link = link;
  r.type = type;
  // One wide copy of the name feeds all three keys: the name itself, its full pinyin and, with the
  // extra true, its initials. Keys must be lowered exactly as Find lowers the keyword, or matches
  // are lost.
  const std::wstring wide = Wide(name);
  r.keys[0] = Lower(wide);
  r.keys[1] = Lower(KVBASE::ChineseConvertPy(wide));
  r.keys[2] = Lower(KVBASE::ChineseConvertPy(wide, true));
  return r;
}

// <data>/catalog/activities.txt: "CODE PATH NAME" per line, "#" a comment.
std::vector<Row> ReadActivities(const std::string& data_dir) {
  std::vector<Row> rows;
  std::ifstream file(data_dir + "/catalog/activities.txt", std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    // The file is opened in binary mode, so a CRLF line still ends in "\r", which would otherwise
    // become part of the name.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string code, path, name;
    if (!(fields >> code >> path)) continue;
    // The name is the rest of the line and may hold blanks: "A1 /x.html Spring Gala" gives the
    // code "A1", the path "/x.html" and the name "Spring Gala". Lines without a name are skipped.
    std::getline(fields >> std::ws, name);
    if (name.empty()) continue;
    rows.push_back(MakeRow(code, name, path, 4));
  }
  return rows;
}

// 0: a key begins with the keyword; 1: a key holds it elsewhere; -1: none.
int Rank(const Row& row, const std::wstring& keyword) {
  // A match inside one key is only remembered, since a later key may still begin with the keyword
  // and return 0. An empty keyword would be found at 0 in every key, so Find must keep it out.
  int best = -1;
  for (const std::wstring& key : row.keys) {
    const size_t at = key.find(keyword);
    if (at == 0) return 0;
    if (at != std::wstring::npos) best = 1;
  }
  return best;
}

class SearchTable {
 public:
  SearchTable(const std::string& data_dir, const std::vector<SearchEntry>& games) {
    // Games go in before activities; this sets the table order that ranks equal matches. The
    // activities file is read here alone, so a change to it needs a restart.
    for (const SearchEntry& g : games) rows_.push_back(MakeRow(g.code, g.name, std::string(), 3));
    for (Row& a : ReadActivities(data_dir)) rows_.push_back(std::move(a));
  }

  // The rows for a keyword (UTF-8): true when they are matches, false when
  // they are the recommendations.
  bool Find(const std::string& keyword, std::vector<const Row*>& out) const {
    // The caller passes an empty vector: the size limits below count whatever is already in it.
    const std::wstring key = Lower(Wide(keyword));
    if (!key.empty()) {
      // Inner matches wait here until the scan ends, because a row further on may still match at
      // the start. With 4 rows matching at the start and 9 inside, the answer is those 4 and the
      // first 6 of the others.
      std::vector<const Row*> later;
      for (const Row& r : rows_) {
        const int rank = Rank(r, key);
        if (rank == 0) {
          out.push_back(&r);
          // Ten matches at the start fill the answer, so the waiting rows are no longer needed.
          if (out.size() == kMaxRows) return true;
        } else if (rank == 1 && later.size() < kMaxRows) {
          later.push_back(&r);
        }
      }
      for (const Row* r : later) {
        if (out.size() == kMaxRows) break;
        out.push_back(r);
      }
      if (!out.empty()) return true;
    }
    // Reached with an empty keyword or no match at all; activities are passed over here.
    for (const Row& r : rows_) {
      if (out.size() == kRecommendations) break;
      if (r.type == 3) out.push_back(&r);
    }
    return false;
  }

  const Row* ByCode(const std::string& code) const {
    for (const Row& r : rows_) {
      // ASCII case is ignored, and the first row wins when a code occurs twice.
      if (_stricmp(r.code.c_str(), code.c_str()) == 0) return &r;
    }
    return nullptr;
  }

 private:
  std::vector<Row> rows_;
};

void PrintRequest(const httplib::Request& req) {
  std::string query;
  // The raw target is used because the parsed parameters are already decoded; the log must show
  // the query as it was sent.
  const size_t q = req.target.find('?');
  if (q != std::string::npos) query = req.target.substr(q);
  std::printf("search %s%s\n", req.path.c_str(), query.c_str());
  std::fflush(stdout);
}

}  // namespace

void RegisterSearchService(httplib::Server& server, const std::string& data_dir,
                           const std::vector<SearchEntry>& games) {
  // The handlers run long after this function returns, so each holds a share of the table.
  std::shared_ptr<SearchTable> table = std::make_shared<SearchTable>(data_dir, games);
  server.Get("/api/urlSearchGame", [table](const httplib::Request& req, httplib::Response& res) {
    PrintRequest(req);
    std::vector<const Row*> rows;
    const bool matched = table->Find(req.get_param_value("keyword"), rows);
    const std::string host = "http://" + req.get_header_value("Host");
    Json list = Json::Array();
    for (const Row* r : rows) {
      // A path with one leading slash gets the requested host. One that begins with two slashes
      // already names a host and stays as it is, as does the empty link of a game.
      const std::string link = !r->link.empty() && r->link[0] == '/' && (r->link.size() < 2 || r->link[1] != '/')
                                   ? host + r->link
                                   : r->link;
      list.Push(Json::Object()
                    .Set("searchCode", r->code)
                    .Set("searchName", r->name)
                    .Set("linkUrl", link)
                    .Set("searchType", r->type));
    }
    Json data = Json::Object().Set("defaultRes", !matched).Set("gameAndActivityVo", list);
    res.set_content(Json::Object().Set("status", 200).Set("message", "").Set("data", data).Dump(), kJson);
  });
  // The page a type-3 row opens: the game's navigation, named after it.
  server.Get("/api/urlNavigatSearchGame", [table](const httplib::Request& req, httplib::Response& res) {
    PrintRequest(req);
    const std::string code = req.get_param_value("code");
    const Row* row = table->ByCode(code);
    // An unknown code still gets a page, titled with the code itself. Both texts end up in HTML,
    // hence the escaping.
    const std::string name = EscapeMarkup(row ? row->name : code);
    res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + name +
                        " 导航</title></head><body><h1>" + name + "</h1><p>游戏代码 " +
                        EscapeMarkup(code) + "</p></body></html>",
                    "text/html; charset=utf-8");
  });
}

}  // namespace lobby
