#pragma once
#include <windows.h>

#include <string>

#include "KvExport.h"

// The keystroke markers of the password box's guard. The substitute is the
// key the guard injects for each stored character (the box takes a
// character only when its keystroke carries the substitute scan code, which
// no keyboard sends); decoys carry their own scan code and the marker in
// the extra-information field, so the box recognises and drops them.
namespace safekey {
constexpr BYTE kSubstituteVk = VK_MULTIPLY;  // translates to '*' with any shift state
constexpr BYTE kSubstituteScan = 0x6F;
constexpr BYTE kDecoyScan = 0x6E;
constexpr ULONG_PTR kDecoyMarker = 0x4B764479;
// The remembered-password placeholder the login window writes into the
// box (ten ASCII punctuation characters).
constexpr const wchar_t kPlaceholder[] = L"*#*#*#*#*#";
// Most characters the store keeps.
constexpr unsigned kCapacity = 1024;
}  // namespace safekey

// A keystroke as the guard's keyboard hook sees it.
struct SafeKeyStroke {
  UINT vk = 0;
  UINT scan = 0;     // bits 16-23 of the keystroke flags
  bool up = false;   // bit 31
  int ch = 0;        // the key translated with the keyboard state, 0 when none
  bool front = true; // the box's window is the foreground window
};

// What the hook does with a keystroke.
struct SafeKeyVerdict {
  bool swallow = false;    // the window never sees the keystroke
  bool substitute = false; // inject one substitute press and release
};

// The key logic of the password box's guard, without any system state: the
// masked store of the typed characters, the caret and selection the visible
// edit reported last, and the decision for each keystroke. The visible edit
// gets exactly one substitute character for each stored one, so what the
// box shows always matches what it holds: a character that cannot be
// stored (the store or the edit is full) sends no substitute either, and a
// deletion removes from the store what the edit removes (the selection, or
// one character).
//
// The plain text is never kept: each stored byte is XOR-ed with a mask.
//
// One thread (the UI thread of the box).
class KV_EXPORT SafeKeyLogic {
 public:
  SafeKeyLogic();
  ~SafeKeyLogic();
  SafeKeyLogic(const SafeKeyLogic&) = delete;
  SafeKeyLogic& operator=(const SafeKeyLogic&) = delete;

  // The decision for one keystroke; a printable key down (33 to 126) with
  // the box's window in front is stored. maxLen is the edit's limit.
  SafeKeyVerdict OnKey(const SafeKeyStroke& key, unsigned maxLen);
  // Stores ch at the caret, replacing the selection; false (nothing
  // changes) when the store or the edit's limit is reached.
  bool InsertChar(char ch, unsigned maxLen);
  // Backspace and Delete as the edit does them: the selection when there
  // is one, else the character before (after) the caret.
  void Backspace();
  void Delete();
  // The edit's selection, taken when both ends lie within the store.
  void SetSelection(unsigned caret, unsigned selEnd);
  // Caret and selection back to 0 (the box lost the focus).
  void ResetCaret();
  // The box lost the focus showing fewer characters than the store holds:
  // the substitutes of the last characters were still on their way and
  // will not reach it now, so those characters (just before the caret)
  // leave the store too.
  void DropUnshown(unsigned shown);
  void Clear();

  unsigned Length() const { return m_len; }
  unsigned Caret() const { return m_caret; }
  unsigned SelEnd() const { return m_selEnd; }
  // The typed text; the temporary plain bytes are wiped.
  std::wstring GetText() const;
  // The stored bytes as kept (masked), for checks that no plain text stays.
  const char* MaskedBytes() const { return m_text; }

  static bool IsPrintable(int ch) { return ch >= 33 && ch <= 126; }

 private:
  void RemoveRange(unsigned from, unsigned to);
  unsigned SelLow() const { return m_caret < m_selEnd ? m_caret : m_selEnd; }
  unsigned SelHigh() const { return m_caret < m_selEnd ? m_selEnd : m_caret; }

  char m_text[safekey::kCapacity + 1];
  unsigned m_len;
  unsigned m_caret;
  unsigned m_selEnd;
};
