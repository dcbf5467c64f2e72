#pragma once
#include <string>
#include <vector>

namespace pagehost {

// What the page host shows of a page: its title and a few blocks of its
// body, read from the HTML with a tolerant scanner (no script, no style, no
// layout engine). Limits keep a hostile or huge page cheap: at most
// kMaxBlocks blocks of at most kMaxBlockChars characters each.
//
// A plain value; any thread.
struct PageBlock {
  enum Kind { kHeading1, kHeading2, kParagraph, kLink };
  Kind kind = kParagraph;
  std::wstring text;
  // Links only: the address as written (resolve with ResolveLink), whether
  // the page asked for a new window (target="_blank"), and the game fields a
  // link may carry for a new-window request (data-gameid, data-serverid).
  std::wstring href;
  bool new_window = false;
  std::wstring game_id;
  std::wstring server_id;
};

struct PageDocument {
  static constexpr size_t kMaxBlocks = 40;
  static constexpr size_t kMaxBlockChars = 600;

  std::wstring title;
  std::vector<PageBlock> blocks;
  // <meta name="bindaccountonclose" content="1">: the page wants the hall to
  // offer account binding when its tab closes.
  bool bind_account_on_close = false;
};

// Decodes the body (charset from the Content-Type value or a <meta charset>,
// UTF-8 by default; "gbk", "gb2312" and "gb18030" as code page 936; bytes
// that are no valid UTF-8 fall back on the ANSI code page) and reads it.
// Never fails: text without any markup becomes paragraphs.
PageDocument ParsePage(const std::string& body, const std::wstring& content_type);

// The absolute http(s) address of a link on the page at base, or empty when
// the link goes nowhere we can show (javascript:, mailto:, a bare "#", ...).
std::wstring ResolveLink(const std::wstring& base, const std::wstring& href);

}  // namespace pagehost
