#pragma once
// The text, caret and selection of an edit control, without any drawing.
// DUIRichEdit keeps one and turns keys, mouse hits and clipboard transfers
// into these operations; the view (line layout, scrolling, painting) lives
// in the control. UI thread only, like the control that owns it.
#include <windows.h>

#include <string>

namespace DM {

class DMEditModel {
 public:
  // The most characters an edit holds when no limit is set (the classic
  // edit control's default of 30000 is far too small for a chat box; this
  // keeps a runaway paste from eating memory).
  static constexpr int kDefaultLimit = 0x7FFFFFFE;

  // Input rules.
  void SetMultiLine(bool on) { m_multiLine = on; }
  bool IsMultiLine() const { return m_multiLine; }
  void SetNumberOnly(bool on) { m_numberOnly = on; }
  bool IsNumberOnly() const { return m_numberOnly; }
  void SetReadOnly(bool on) { m_readOnly = on; }
  bool IsReadOnly() const { return m_readOnly; }
  // Characters; 0 or less restores the default. A shorter limit does not cut
  // text that is already there (the classic edit's rule): it only stops
  // further input.
  void SetLimit(int chars) { m_limit = chars > 0 ? chars : kDefaultLimit; }
  int GetLimit() const { return m_limit; }

  // Replaces the whole text (programmatic: ignores read-only and the number
  // rule, keeps the limit); caret at the end, no selection, undo cleared.
  // Line breaks of any form become "\n" (in a single-line edit the text is
  // cut at the first break). Answers whether the text changed.
  bool SetText(const std::wstring& text);
  const std::wstring& GetText() const { return m_text; }
  int GetLength() const { return static_cast<int>(m_text.size()); }

  // Selection as [start, end) in characters; the caret is at one end (the
  // active end), the anchor at the other.
  int GetCaret() const { return m_caret; }
  int GetAnchor() const { return m_anchor; }
  int GetSelStart() const { return m_caret < m_anchor ? m_caret : m_anchor; }
  int GetSelEnd() const { return m_caret < m_anchor ? m_anchor : m_caret; }
  bool HasSelection() const { return m_caret != m_anchor; }
  std::wstring GetSelText() const;
  // start == 0 and end == -1 selects everything; a negative start removes
  // the selection and leaves the caret at the end (the edit message rules).
  // Positions are clamped and moved off the second half of a surrogate pair.
  void SetSel(int start, int end);
  // Moves the caret; extend keeps the anchor (shift held).
  void MoveCaret(int pos, bool extend);

  // Typing and pasting: replaces the selection with text after applying the
  // input rules (single line: cut at the first break; number only: digits;
  // the limit: what fits). Answers whether the text changed; *refused is
  // set when something was dropped by a rule.
  bool ReplaceSel(const std::wstring& text, bool* refused = nullptr);
  // Backspace and Delete: the selection, or one character (a surrogate pair
  // or a "\r\n"-free line break counts as one) before / after the caret;
  // word-wise with ctrl. Answers whether the text changed.
  bool DeleteBack(bool word);
  bool DeleteForward(bool word);

  // Caret targets (no side effects).
  int PrevCharPos(int pos) const;
  int NextCharPos(int pos) const;
  int PrevWordPos(int pos) const;
  int NextWordPos(int pos) const;
  // The word around pos (double click).
  void WordAt(int pos, int& start, int& end) const;

  // One level of undo, as the classic edit control has: Undo swaps the text
  // with the state before the last change (so a second Undo redoes).
  bool CanUndo() const { return m_hasUndo; }
  bool Undo();
  void ClearUndo() { m_hasUndo = false; }

  // "\n"-normalised copy of any text with CR, LF or CRLF breaks.
  static std::wstring NormaliseBreaks(const std::wstring& text);

 private:
  void SaveUndo();
  int Clamp(int pos) const;
  int Snap(int pos) const;

  std::wstring m_text;
  int m_caret = 0;
  int m_anchor = 0;
  int m_limit = kDefaultLimit;
  bool m_multiLine = false;
  bool m_numberOnly = false;
  bool m_readOnly = false;

  bool m_hasUndo = false;
  std::wstring m_undoText;
  int m_undoCaret = 0;
  int m_undoAnchor = 0;
};

}  // namespace DM
