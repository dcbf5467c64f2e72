/*
 * Decides for each keystroke whether the window may see it, and keeps the typed characters masked
 * and in step with the visible edit. OnKey passes a key to InsertChar, Backspace or Delete; both
 * deletions end in RemoveRange, as does typing over a selection. They work on the caret and
 * selection last given to SetSelection, so the edit's selection has to be reported before the next
 * key is judged.
 */
#include "SafeKeyLogic.h"

#include <string.h>

#include "KvString.h"

namespace {
// XOR with the same mask restores a character. A backslash (0x5C) is stored as 0, so the length
// must come from m_len, not from a terminator.
constexpr char kMask = 0x5C;
}  // namespace

SafeKeyLogic::SafeKeyLogic() : m_text(), m_len(0), m_caret(0), m_selEnd(0) {}

SafeKeyLogic::~SafeKeyLogic() { SecureZeroMemory(m_text, sizeof(m_text)); }

SafeKeyVerdict SafeKeyLogic::OnKey(const SafeKeyStroke& key, unsigned maxLen) {
  SafeKeyVerdict v;
  // The guard's own keystrokes reach the window.
  if (key.scan == safekey::kDecoyScan ||
      (key.vk == safekey::kSubstituteVk && key.scan == safekey::kSubstituteScan))
    return v;
  if (key.up) {
    v.swallow = IsPrintable(key.ch);
    return v;
  }
  switch (key.vk) {
    case VK_RETURN:
    case VK_LEFT:
    case VK_RIGHT:
      return v;
    case VK_DELETE:
      Delete();
      return v;  // the edit deletes its own substitutes
    case VK_BACK:
      Backspace();
      return v;
    default:
      break;
  }
  // Every other key is swallowed, printable or not: Space, Tab, function
  // keys and control-key combinations never reach the window.
  v.swallow = true;
  if (IsPrintable(key.ch) && key.front) v.substitute = InsertChar(static_cast<char>(key.ch), maxLen);
  return v;
}

bool SafeKeyLogic::InsertChar(char ch, unsigned maxLen) {
  const unsigned limit = maxLen < safekey::kCapacity ? maxLen : safekey::kCapacity;
  const unsigned selected = SelHigh() - SelLow();
  // The selection counts as free room: a full store of 1024 with 3 characters selected still takes
  // one. Testing before RemoveRange leaves the selection intact on a refusal.
  if (m_len - selected >= limit) return false;
  if (selected != 0) RemoveRange(SelLow(), SelHigh());
  memmove(m_text + m_caret + 1, m_text + m_caret, m_len - m_caret);
  m_text[m_caret] = static_cast<char>(ch ^ kMask);
  ++m_len;
  ++m_caret;
  m_selEnd = m_caret;
  m_text[m_len] = 0;
  return true;
}

void SafeKeyLogic::RemoveRange(unsigned from, unsigned to) {
  memmove(m_text + from, m_text + to, m_len - to);
  m_len -= to - from;
  memset(m_text + m_len, 0, to - from);
  m_caret = m_selEnd = from;
}

void SafeKeyLogic::Backspace() {
  if (SelHigh() != SelLow())
    RemoveRange(SelLow(), SelHigh());
  else if (m_caret > 0)
    RemoveRange(m_caret - 1, m_caret);
}

void SafeKeyLogic::Delete() {
  if (SelHigh() != SelLow())
    RemoveRange(SelLow(), SelHigh());
  else if (m_caret < m_len)
    RemoveRange(m_caret, m_caret + 1);
}

void SafeKeyLogic::SetSelection(unsigned caret, unsigned selEnd) {
  if (caret > m_len || selEnd > m_len) return;
  m_caret = caret;
  m_selEnd = selEnd;
}

void SafeKeyLogic::DropUnshown(unsigned shown) {
  if (m_len <= shown) return;
  const unsigned pending = m_len - shown;
  // With 5 stored, 3 shown and the caret at 5, pending is 2 and characters 3 and 4 go. A caret
  // nearer the start than pending removes from 0.
  const unsigned from = m_caret >= pending ? m_caret - pending : 0;
  RemoveRange(from, from + pending);
}

void SafeKeyLogic::ResetCaret() { m_caret = m_selEnd = 0; }

void SafeKeyLogic::Clear() {
  SecureZeroMemory(m_text, sizeof(m_text));
  m_len = m_caret = m_selEnd = 0;
}

std::wstring SafeKeyLogic::GetText() const {
  if (m_len == 0) return std::wstring();
  // Built at full capacity, so the later resize only shrinks and no reallocation leaves plain
  // bytes behind.
  std::string plain(safekey::kCapacity, '\0');
  for (unsigned i = 0; i < m_len; ++i) plain[i] = static_cast<char>(m_text[i] ^ kMask);
  plain.resize(m_len);
  std::wstring text = KVBASE::a2w(plain);
  SecureZeroMemory(&plain[0], plain.size());
  return text;
}
