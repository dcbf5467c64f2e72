/*
 * Edits a UTF-16 buffer addressed by two offsets, caret and anchor, which may stand in either
 * order; the selection is what lies between them. Typing, pasting and both deletes end in
 * ReplaceSel, which filters the input, saves the undo state and then changes the text. The deletes
 * get there by first stretching the anchor over the characters to remove. SetText bypasses this
 * path and drops the undo state. Breaks are stored as a single "\n", which the movement functions
 * rely on.
 */
#include "DMEditModel.h"

#include <cwctype>

namespace DM {
namespace {

bool IsHigh(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Word characters for ctrl-moves and double clicks: letters, digits and
// underscore, plus every CJK ideograph (each run of them is one word, as
// the system edit does it without a word breaker).
bool IsWordChar(wchar_t c) { return c == L'_' || std::iswalnum(c) || (c >= 0x3400 && c <= 0x9FFF); }
bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == 0x3000; }

}  // namespace

std::wstring DMEditModel::NormaliseBreaks(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    wchar_t c = text[i];
    if (c == L'\r') {
      out.push_back(L'\n');
      // Skips the LF of a CRLF so that the pair gives one break: "a\r\n\rb" becomes "a\n\nb".
      if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

int DMEditModel::Clamp(int pos) const {
  if (pos < 0) return 0;
  if (pos > GetLength()) return GetLength();
  return pos;
}

// Never leave a position between the halves of a surrogate pair.
int DMEditModel::Snap(int pos) const {
  pos = Clamp(pos);
  // With a pair at offsets 3 and 4, position 4 becomes 3. The bounds tests also keep both index
  // reads inside the text.
  if (pos > 0 && pos < GetLength() && IsLow(m_text[pos]) && IsHigh(m_text[pos - 1])) --pos;
  return pos;
}

bool DMEditModel::SetText(const std::wstring& text) {
  std::wstring t = NormaliseBreaks(text);
  if (!m_multiLine) {
    size_t br = t.find(L'\n');
    if (br != std::wstring::npos) t.resize(br);
  }
  if (static_cast<int>(t.size()) > m_limit) t.resize(static_cast<size_t>(m_limit));
  // Compared after normalising and cutting, so input that reduces to the current text answers
  // false, though the caret still goes to the end and undo is still dropped.
  bool changed = t != m_text;
  m_text = t;
  m_caret = m_anchor = GetLength();
  m_hasUndo = false;
  return changed;
}

std::wstring DMEditModel::GetSelText() const {
  return m_text.substr(static_cast<size_t>(GetSelStart()),
                       static_cast<size_t>(GetSelEnd() - GetSelStart()));
}

void DMEditModel::SetSel(int start, int end) {
  if (start < 0) {
    m_caret = m_anchor = GetLength();
    return;
  }
  // On five characters, SetSel(0, -1) gives anchor 0 and caret 5. A start above end is kept as it
  // is, with the caret on the left.
  if (end < 0) end = GetLength();
  m_anchor = Snap(start);
  m_caret = Snap(end);
}

void DMEditModel::MoveCaret(int pos, bool extend) {
  m_caret = Snap(pos);
  if (!extend) m_anchor = m_caret;
}

// Has to run before the text changes, and overwrites the single undo level. After a delete without
// a selection the saved anchor is already stretched, so Undo brings the characters back selected.
void DMEditModel::SaveUndo() {
  m_undoText = m_text;
  m_undoCaret = m_caret;
  m_undoAnchor = m_anchor;
  m_hasUndo = true;
}

bool DMEditModel::ReplaceSel(const std::wstring& input, bool* refused) {
  if (refused) *refused = false;
  if (m_readOnly) {
    if (refused) *refused = true;
    return false;
  }
  std::wstring t = NormaliseBreaks(input);
  bool dropped = false;
  if (!m_multiLine) {
    size_t br = t.find(L'\n');
    if (br != std::wstring::npos) {
      t.resize(br);
      dropped = true;
    }
  }
  if (m_numberOnly) {
    std::wstring digits;
    for (wchar_t c : t) {
      if (c >= L'0' && c <= L'9') digits.push_back(c);
    }
    // One lost character is enough to count as dropped: "12a3" still inserts "123".
    if (digits.size() != t.size()) dropped = true;
    t.swap(digits);
  }
  int selLen = GetSelEnd() - GetSelStart();
  // Counts the selection as already gone: limit 10, length 10 and 3 selected leave room for 3. The
  // result is negative when the limit was lowered below the existing text.
  int room = m_limit - (GetLength() - selLen);
  if (room < 0) room = 0;
  if (static_cast<int>(t.size()) > room) {
    t.resize(static_cast<size_t>(room));
    // Don't keep half of a surrogate pair at the cut.
    if (!t.empty() && IsHigh(t.back())) t.pop_back();
    dropped = true;
  }
  if (refused) *refused = dropped;
  // Leaves before SaveUndo, so input that changes nothing does not cost the undo state. Empty text
  // with a selection goes on, which is how the deletes work.
  if (t.empty() && selLen == 0) return false;
  SaveUndo();
  int start = GetSelStart();
  m_text.replace(static_cast<size_t>(start), static_cast<size_t>(selLen), t);
  m_caret = m_anchor = start + static_cast<int>(t.size());
  return true;
}

bool DMEditModel::DeleteBack(bool word) {
  if (m_readOnly) return false;
  if (HasSelection()) return ReplaceSel(L"");
  if (m_caret == 0) return false;
  int from = word ? PrevWordPos(m_caret) : PrevCharPos(m_caret);
  m_anchor = from;
  return ReplaceSel(L"");
}

bool DMEditModel::DeleteForward(bool word) {
  if (m_readOnly) return false;
  if (HasSelection()) return ReplaceSel(L"");
  if (m_caret >= GetLength()) return false;
  int to = word ? NextWordPos(m_caret) : NextCharPos(m_caret);
  m_anchor = to;
  return ReplaceSel(L"");
}

int DMEditModel::PrevCharPos(int pos) const {
  pos = Clamp(pos);
  if (pos == 0) return 0;
  --pos;
  if (pos > 0 && IsLow(m_text[pos]) && IsHigh(m_text[pos - 1])) --pos;
  return pos;
}

int DMEditModel::NextCharPos(int pos) const {
  pos = Clamp(pos);
  if (pos >= GetLength()) return GetLength();
  ++pos;
  if (pos < GetLength() && IsLow(m_text[pos]) && IsHigh(m_text[pos - 1])) ++pos;
  return pos;
}

// Ctrl+Left: back over spaces, then over one run of word or of other
// characters.
int DMEditModel::PrevWordPos(int pos) const {
  pos = Clamp(pos);
  while (pos > 0 && IsSpace(m_text[pos - 1]) && m_text[pos - 1] != L'\n') --pos;
  // A break is a stop of its own: from offset 5 in "ab\n" plus two spaces, the loop above halts at
  // 3 and the answer is 2.
  if (pos > 0 && m_text[pos - 1] == L'\n') return pos - 1;
  if (pos == 0) return 0;
  bool w = IsWordChar(m_text[pos - 1]);
  while (pos > 0 && !IsSpace(m_text[pos - 1]) && IsWordChar(m_text[pos - 1]) == w) --pos;
  return Snap(pos);
}

// Ctrl+Right: over one run, then over the spaces after it.
int DMEditModel::NextWordPos(int pos) const {
  pos = Clamp(pos);
  int n = GetLength();
  // A break is stepped over alone. In "foo, bar" the stops from 0 are 3, 5 and 8, because the
  // comma is a run of its own.
  if (pos < n && m_text[pos] == L'\n') return pos + 1;
  if (pos < n && !IsSpace(m_text[pos])) {
    bool w = IsWordChar(m_text[pos]);
    while (pos < n && !IsSpace(m_text[pos]) && IsWordChar(m_text[pos]) == w) ++pos;
  }
  while (pos < n && IsSpace(m_text[pos]) && m_text[pos] != L'\n') ++pos;
  return Snap(pos);
}

void DMEditModel::WordAt(int pos, int& start, int& end) const {
  pos = Clamp(pos);
  int n = GetLength();
  if (n == 0) {
    start = end = 0;
    return;
  }
  // At the end of the text the last character is examined, and on a break the one before it, so a
  // hit past the end of a line picks that line's last word.
  int at = pos < n ? pos : n - 1;
  if (m_text[at] == L'\n' && at > 0) --at;
  wchar_t c = m_text[at];
  start = end = at;
  if (IsSpace(c)) {
    while (start > 0 && IsSpace(m_text[start - 1]) && m_text[start - 1] != L'\n') --start;
    while (end < n && IsSpace(m_text[end]) && m_text[end] != L'\n') ++end;
    return;
  }
  bool w = IsWordChar(c);
  while (start > 0 && !IsSpace(m_text[start - 1]) && IsWordChar(m_text[start - 1]) == w) --start;
  while (end < n && !IsSpace(m_text[end]) && IsWordChar(m_text[end]) == w) ++end;
  start = Snap(start);
  end = Snap(end);
}

bool DMEditModel::Undo() {
  if (!m_hasUndo || m_readOnly) return false;
  // The current state goes into the undo slot and m_hasUndo stays set, which lets the next call
  // swap back.
  std::wstring text = m_text;
  int caret = m_caret;
  int anchor = m_anchor;
  m_text = m_undoText;
  m_caret = Clamp(m_undoCaret);
  m_anchor = Clamp(m_undoAnchor);
  m_undoText = text;
  m_undoCaret = caret;
  m_undoAnchor = anchor;
  return true;
}

}  // namespace DM
