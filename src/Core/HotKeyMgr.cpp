/*
 * Keeps the hall's table of hot keys: each entry starts from a built-in default, may be replaced
 * by a stored combination, and is then tried with Windows. Global entries stay registered, while
 * local ones are registered only for a moment to learn whether another program holds them, and are
 * matched against key-down messages instead. The constructor fills the table and Init must follow
 * with a window before anything is registered. Changes go through SetHotKey, and GetCombinations
 * with RollBack undoes a series of them. Changes made here stay in memory; PackStored gives the
 * number form that the constructor can read back.
 */
#include "HotKeyMgr.h"

#include "CommonConfigMgr.h"
#include "DMLogDispatch.h"

namespace {

// One row of built-in data. The pointers refer to string literals, so the table entries can keep
// them without copying.
struct HotKeyDefault {
  const wchar_t* name;
  const wchar_t* desc;
  const wchar_t* prompt;
  int modifiers;
  int virtual_key;
  // True keeps the combination registered with Windows, so it works while another program is in
  // front; false leaves it to MatchLocal.
  bool global;
};

// The position of a row is the entry's index and also the id it is registered under, so reordering
// rows changes what an index means to callers. Names are the keys of the stored settings. Letters
// are given by their virtual-key codes, which equal the capital's character code: 0x51 is Q.
constexpr HotKeyDefault kDefaults[HotKeyMgr::kCount] = {
    {L"hotkey_boss", L"desc_boss", L"prompt_boss", MOD_CONTROL, 0x51, true},
    {L"hotkey_fullscreen", L"desc_fullscreen", L"prompt_fullscreen", 0, VK_F11, false},
    {L"hotkey_refresh", L"desc_refresh", L"prompt_refresh", 0, VK_F5, false},
    {L"hotkey_printscreen", L"desc_printscreen", L"prompt_printscreen", MOD_CONTROL | MOD_ALT,
     0x58, true},
    {L"hotkey_switchtab", L"desc_switchtab", L"prompt_switchtab", MOD_CONTROL, VK_TAB, false},
    {L"hotkey_closetab", L"desc_closetab", L"prompt_closetab", MOD_CONTROL, 0x57, false},
    {L"hotkey_tool", L"desc_tool", L"prompt_tool", MOD_CONTROL, 0x45, false},
};

// The Windows key and MOD_NOREPEAT are outside this mask, so a combination that carries either bit
// is refused.
constexpr int kModifierMask = MOD_ALT | MOD_CONTROL | MOD_SHIFT;

// A combination the table can hold: known modifier bits and a real key, or
// the cleared (0, 0).
bool IsUsable(int modifiers, int virtual_key) {
  // Both must be 0 to count as cleared. Modifiers without a key, such as (MOD_CONTROL, 0), fail
  // the range test below.
  if (modifiers == 0 && virtual_key == 0) return true;
  return (modifiers & ~kModifierMask) == 0 && virtual_key >= 1 && virtual_key <= 254;
}

}  // namespace

// Only fills the table; no key is registered here. The default is written first, so each path that
// rejects the stored value leaves a complete entry behind.
HotKeyMgr::HotKeyMgr() {
  CommonConfigMgr config;
  for (int i = 0; i < kCount; ++i) {
    const HotKeyDefault& d = kDefaults[i];
    HotKeyEntry& e = m_entries[i];
    e.name = d.name;
    e.desc = d.desc;
    e.prompt = d.prompt;
    e.default_modifiers = d.modifiers;
    e.default_virtual_key = d.virtual_key;
    e.global = d.global;
    e.modifiers = d.modifiers;
    e.virtual_key = d.virtual_key;
    const int stored = config.ReadInt32(kSection, d.name, 0);
    // 0 is the answer for a setting that is absent and also what PackStored makes of a cleared
    // entry; in both cases the default stays.
    if (stored == 0) continue;
    int modifiers = 0;
    int virtual_key = 0;
    if (UnpackStored(stored, modifiers, virtual_key)) {
      e.modifiers = modifiers;
      e.virtual_key = virtual_key;
    } else {
      // A hand-edited or foreign value: the default is the only safe key.
      DMLOG(3, L"[hotkey] stored value %d of %ls is no combination; the default stays", stored,
            d.name);
    }
  }
}

HotKeyMgr::~HotKeyMgr() = default;

// An index outside the table gives an empty string, so callers may probe without checking first.
std::wstring HotKeyMgr::GetName(int index) const {
  return InRange(index) ? m_entries[index].name : std::wstring();
}

std::wstring HotKeyMgr::GetDesc(int index) const {
  return InRange(index) ? m_entries[index].desc : std::wstring();
}

std::wstring HotKeyMgr::GetPrompt(int index) const {
  return InRange(index) ? m_entries[index].prompt : std::wstring();
}

// 0 is also a real answer, for a key without modifiers such as plain F5; it does not prove that
// the index was wrong.
int HotKeyMgr::GetModifiers(int index) const {
  return InRange(index) ? m_entries[index].modifiers : 0;
}

int HotKeyMgr::GetVirtualKey(int index) const {
  return InRange(index) ? m_entries[index].virtual_key : 0;
}

int HotKeyMgr::GetDefaultModifiers(int index) const {
  return InRange(index) ? m_entries[index].default_modifiers : 0;
}

int HotKeyMgr::GetDefaultVirtualKey(int index) const {
  return InRange(index) ? m_entries[index].default_virtual_key : 0;
}

bool HotKeyMgr::IsGlobal(int index) const { return InRange(index) && m_entries[index].global; }

// Tells how the last attempt to register ended. It is not asked anew, so a key that another
// program has since released still reads as a conflict until the next attempt.
bool HotKeyMgr::IsConflict(int index) const { return InRange(index) && m_entries[index].conflict; }

void HotKeyMgr::Init(HWND hWnd) {
  // Without a window the keys' messages would go to the thread's queue,
  // where nobody reads them.
  if (hWnd == nullptr) {
    DMLOG(3, L"[hotkey] no window to register the hot keys on");
    return;
  }
  // Remembered for the UnregisterAll without arguments. Windows ties a registration to its window,
  // so it must be given up with the same one.
  m_hWnd = hWnd;
  for (int i = 0; i < kCount; ++i) {
    HotKeyEntry& e = m_entries[i];
    // Windows refuses a combination that is registered already, even by
    // the same window: what this manager holds is given up first, or the
    // second Init would take its own keys for another program's.
    if (e.registered) UnregisterEntry(hWnd, i);
    if (IsCleared(e.modifiers, e.virtual_key)) {
      e.conflict = false;
      continue;
    }
    // One refusal does not stop the loop; the other keys still work. Two entries with the same
    // combination also end here: when the earlier one is global and holds it, the later one is
    // refused.
    e.conflict = !RegisterEntry(hWnd, i, e.modifiers, e.virtual_key);
    if (e.conflict) {
      DMLOG(2, L"[hotkey] %ls (%d, 0x%X) is held by another program", e.name, e.modifiers,
            e.virtual_key);
    }
  }
}

// Local entries are skipped because they never stay registered. Combinations and conflict flags
// are kept, so a later Init can register the same table again.
void HotKeyMgr::UnregisterAll(HWND hWnd) {
  for (int i = 0; i < kCount; ++i) {
    HotKeyEntry& e = m_entries[i];
    if (!e.global) continue;
    CallUnregister(hWnd, i);
    e.registered = false;
  }
}

void HotKeyMgr::UnregisterAll() { UnregisterAll(m_hWnd); }

// Puts each entry back to its built-in combination, whatever it held before, and records as a
// conflict what Windows refuses.
void HotKeyMgr::RestoreDefaults(HWND hWnd) {
  for (int i = 0; i < kCount; ++i) {
    HotKeyEntry& e = m_entries[i];
    if (e.registered) UnregisterEntry(hWnd, i);
    e.modifiers = e.default_modifiers;
    e.virtual_key = e.default_virtual_key;
    // No test for a cleared entry is needed, since each row of kDefaults has a real key.
    e.conflict = !RegisterEntry(hWnd, i, e.modifiers, e.virtual_key);
  }
}

// True means the entry now has the requested combination, registered or, for a local key, found
// free. On false the entry keeps its former combination. Duplicates inside the table are not
// looked for here; FindDuplicate does that.
bool HotKeyMgr::SetHotKey(HWND hWnd, int index, int modifiers, int virtual_key) {
  if (!InRange(index)) return false;
  if (!IsUsable(modifiers, virtual_key)) {
    DMLOG(3, L"[hotkey] (%d, %d) for %d is no combination", modifiers, virtual_key, index);
    return false;
  }
  HotKeyEntry& e = m_entries[index];

  if (IsCleared(modifiers, virtual_key)) {
    // A cleared entry holds nothing, so it cannot be in conflict either; the flag is reset along
    // with the keys.
    if (e.registered) UnregisterEntry(hWnd, index);
    e.modifiers = 0;
    e.virtual_key = 0;
    e.conflict = false;
    return true;
  }

  if (modifiers == e.modifiers && virtual_key == e.virtual_key) {
    // Asking again for the same combination is a retry when it was refused before, as the other
    // program may have let go of it. Without a conflict there is nothing to do.
    if (!e.conflict) return true;
    if (!RegisterEntry(hWnd, index, modifiers, virtual_key)) return false;
    e.conflict = false;
    return true;
  }

  const int old_modifiers = e.modifiers;
  const int old_virtual_key = e.virtual_key;
  // The old combination is released before the new one is tried, so that one id never holds two
  // combinations at once.
  if (e.registered) UnregisterEntry(hWnd, index);
  if (RegisterEntry(hWnd, index, modifiers, virtual_key)) {
    e.modifiers = modifiers;
    e.virtual_key = virtual_key;
    e.conflict = false;
    return true;
  }
  // The change failed: the old combination stays, registered again when
  // it is one (a cleared entry had nothing registered to restore).
  if (IsCleared(old_modifiers, old_virtual_key)) {
    e.conflict = false;
  } else {
    // Between the release and this call another program may have taken the old combination. The
    // entry then keeps it but is marked as a conflict.
    e.conflict = !RegisterEntry(hWnd, index, old_modifiers, old_virtual_key);
  }
  return false;
}

// Answers the earlier index of a pair, or -1. The later partner is searched from the end of the
// table: with pairs (0, 2) and (1, 5), entry 5 is met first and the answer is 1.
int HotKeyMgr::FindDuplicate() const {
  for (int later = kCount - 1; later > 0; --later) {
    const HotKeyEntry& b = m_entries[later];
    // Several entries may be cleared at once; without this test they would count as duplicates of
    // each other.
    if (IsCleared(b.modifiers, b.virtual_key)) continue;
    for (int earlier = 0; earlier < later; ++earlier) {
      const HotKeyEntry& a = m_entries[earlier];
      if (a.modifiers == b.modifiers && a.virtual_key == b.virtual_key) return earlier;
    }
  }
  return -1;
}

// A copy by value, so later changes to the table do not touch it. It holds combinations only, not
// conflict or registration state.
HotKeyMgr::Combinations HotKeyMgr::GetCombinations() const {
  Combinations c;
  for (int i = 0; i < kCount; ++i) {
    c.modifiers[i] = m_entries[i].modifiers;
    c.virtual_key[i] = m_entries[i].virtual_key;
  }
  return c;
}

// Two passes are needed when entries have exchanged combinations. If 0 and 3 were swapped, the
// saved keys of 0 are still held by 3 until the first pass has released both. Entries that did not
// change keep their registration throughout, so no other program can take them in between.
void HotKeyMgr::RollBack(HWND hWnd, const Combinations& saved) {
  bool changed[kCount] = {};
  for (int i = 0; i < kCount; ++i) {
    HotKeyEntry& e = m_entries[i];
    changed[i] = e.modifiers != saved.modifiers[i] || e.virtual_key != saved.virtual_key[i];
    if (changed[i] && e.registered) UnregisterEntry(hWnd, i);
  }
  for (int i = 0; i < kCount; ++i) {
    if (!changed[i]) continue;
    HotKeyEntry& e = m_entries[i];
    e.modifiers = saved.modifiers[i];
    e.virtual_key = saved.virtual_key[i];
    // The cleared test comes first and cuts the expression short: a cleared entry is neither
    // registered nor marked as a conflict.
    e.conflict = !IsCleared(e.modifiers, e.virtual_key) &&
                 !RegisterEntry(hWnd, i, e.modifiers, e.virtual_key);
    if (e.conflict) {
      DMLOG(2, L"[hotkey] %ls (%d, 0x%X) was taken by another program", e.name, e.modifiers,
            e.virtual_key);
    }
  }
}

// Compares the whole modifier set, so Ctrl+Shift+Q does not match an entry for Ctrl+Q. The result
// is a list because two entries may share a combination; it is empty when nothing fits.
std::vector<int> HotKeyMgr::MatchGlobal(UINT modifiers, UINT virtual_key) const {
  std::vector<int> matches;
  for (int i = 0; i < kCount; ++i) {
    const HotKeyEntry& e = m_entries[i];
    if (!e.global || IsCleared(e.modifiers, e.virtual_key)) continue;
    if (static_cast<UINT>(e.modifiers) == modifiers &&
        static_cast<UINT>(e.virtual_key) == virtual_key) {
      matches.push_back(i);
    }
  }
  return matches;
}

// The counterpart for entries that Windows does not report as hot keys. With the default F5 entry,
// F5 pressed while Ctrl is held gives no match.
std::vector<int> HotKeyMgr::MatchLocal(int held_modifiers, UINT virtual_key) const {
  std::vector<int> matches;
  for (int i = 0; i < kCount; ++i) {
    const HotKeyEntry& e = m_entries[i];
    if (e.global || IsCleared(e.modifiers, e.virtual_key)) continue;
    if (e.modifiers == held_modifiers && static_cast<UINT>(e.virtual_key) == virtual_key) {
      matches.push_back(i);
    }
  }
  return matches;
}

std::vector<int> HotKeyMgr::MatchKeyDown(const MSG& msg) const {
  // Holding a key down repeats WM_KEYDOWN with bit 30 set: one action per
  // press. Keys pressed with Alt alone arrive as WM_SYSKEYDOWN and are left
  // to the system.
  if (msg.message != WM_KEYDOWN || (msg.lParam & (1 << 30)) != 0) return std::vector<int>();
  // A key-down message carries the key but not the modifiers, so these are read separately, from
  // the test function when one is set.
  return MatchLocal(m_held ? m_held() : HeldModifiers(), static_cast<UINT>(msg.wParam));
}

// Bit 0x8000 means the key is down at the moment of the call. The left and right keys count alike,
// and the result uses the same bits as the table, so the two compare directly.
int HotKeyMgr::HeldModifiers() {
  int held = 0;
  if (GetAsyncKeyState(VK_MENU) & 0x8000) held |= MOD_ALT;
  if (GetAsyncKeyState(VK_CONTROL) & 0x8000) held |= MOD_CONTROL;
  if (GetAsyncKeyState(VK_SHIFT) & 0x8000) held |= MOD_SHIFT;
  return held;
}

// Modifiers go into the high 16 bits and the key into the low 16. Ctrl+Q is (2, 0x51) and gives
// 0x20051, which is 131153. The shift is done unsigned to keep it clear of the sign bit.
int HotKeyMgr::PackStored(int modifiers, int virtual_key) {
  return static_cast<int>((static_cast<unsigned>(modifiers & 0xFFFF) << 16) |
                          static_cast<unsigned>(virtual_key & 0xFFFF));
}

// Writes the outputs only on success. The unsigned shift brings in zeros, so a stored -1 splits
// into 0xFFFF and 0xFFFF and fails the modifier mask.
bool HotKeyMgr::UnpackStored(int stored, int& modifiers, int& virtual_key) {
  const unsigned value = static_cast<unsigned>(stored);
  const int m = static_cast<int>(value >> 16);
  const int k = static_cast<int>(value & 0xFFFF);
  if (stored == 0 || IsCleared(m, k) || !IsUsable(m, k)) return false;
  modifiers = m;
  virtual_key = k;
  return true;
}

// Empty functions bring the Windows calls back, since both are tested before use.
void HotKeyMgr::SetRegisterFunctionsForTesting(RegisterFunction register_fn,
                                               UnregisterFunction unregister_fn) {
  m_register = std::move(register_fn);
  m_unregister = std::move(unregister_fn);
}

void HotKeyMgr::SetHeldModifiersForTesting(std::function<int()> held_fn) {
  m_held = std::move(held_fn);
}

// Tries the combination it is given and does not write it into the entry; that is left to the
// caller. An entry that still holds a registration must be released first. On failure the
// registered flag is untouched.
bool HotKeyMgr::RegisterEntry(HWND hWnd, int index, int modifiers, int virtual_key) {
  if (!CallRegister(hWnd, index, modifiers, virtual_key)) return false;
  HotKeyEntry& e = m_entries[index];
  if (e.global) {
    e.registered = true;
  } else {
    // A local key only needed to know that nobody else holds it.
    CallUnregister(hWnd, index);
  }
  return true;
}

// The flag falls whatever Windows answers, so a failed release is not tried again through this
// flag.
void HotKeyMgr::UnregisterEntry(HWND hWnd, int index) {
  CallUnregister(hWnd, index);
  m_entries[index].registered = false;
}

// The id is the entry's index, and the release must name the same window and id.
bool HotKeyMgr::CallRegister(HWND hWnd, int id, int modifiers, int virtual_key) {
  if (m_register) return m_register(hWnd, id, static_cast<UINT>(modifiers), static_cast<UINT>(virtual_key));
  return RegisterHotKey(hWnd, id, static_cast<UINT>(modifiers), static_cast<UINT>(virtual_key)) !=
         FALSE;
}

bool HotKeyMgr::CallUnregister(HWND hWnd, int id) {
  if (m_unregister) return m_unregister(hWnd, id);
  return UnregisterHotKey(hWnd, id) != FALSE;
}
