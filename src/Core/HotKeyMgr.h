#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "DMBase.h"
#include "KvExport.h"

// The hall's seven hot keys (type 123): the table of combinations, their
// registration on the main window, changes with conflict detection, and the
// matches the main window dispatches on.
//
// The index (0..6) is the hot key's id everywhere: registration id,
// settings key, page-host events. Entries 0 (boss key) and 3 (screenshot)
// are system-wide: registered with Windows and kept registered. The other
// five work only while the hall has the keyboard; their registration is
// only a test that no other program holds the combination, undone at once.
//
// Combinations are stored in the common settings file, section "HotKey",
// one integer per entry under its name: (modifiers << 16) | virtual key. A
// missing, zero or unusable value means the entry's default. The
// constructor reads them; the settings window writes them.
//
// A failed registration sets the entry's conflict flag, which only steers
// later registrations; a failed change always keeps the old combination.
// A cleared entry (0, 0) is never registered, never matched and never a
// duplicate of another.
//
// UI thread only. The registrations are bound to a window handle: Init,
// SetHotKey, RestoreDefaults and UnregisterAll must be given the same one.
class KV_EXPORT HotKeyMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"HotKeyMgr", 123)
 public:
  static constexpr int kCount = 7;
  // Indices with an action of their own in the main window.
  static constexpr int kBoss = 0;
  static constexpr int kFullScreen = 1;
  static constexpr int kRefresh = 2;
  static constexpr int kPrintScreen = 3;
  static constexpr int kSwitchTab = 4;
  static constexpr int kCloseTab = 5;
  static constexpr int kTool = 6;
  // The settings file's section.
  static constexpr const wchar_t* kSection = L"HotKey";

  // The register and unregister calls, as RegisterHotKey and
  // UnregisterHotKey make them (true on success).
  using RegisterFunction = std::function<bool(HWND hWnd, int id, UINT modifiers, UINT virtual_key)>;
  using UnregisterFunction = std::function<bool(HWND hWnd, int id)>;

  HotKeyMgr();
  ~HotKeyMgr() override;
  HotKeyMgr(const HotKeyMgr&) = delete;
  HotKeyMgr& operator=(const HotKeyMgr&) = delete;

  // The names the settings window finds its elements by ("hotkey_boss",
  // "desc_boss", "prompt_boss", ...); the first is also the settings key.
  // Empty for an index out of range.
  std::wstring GetName(int index) const;
  std::wstring GetDesc(int index) const;
  std::wstring GetPrompt(int index) const;
  // The current combination: modifier mask (MOD_ALT 1, MOD_CONTROL 2,
  // MOD_SHIFT 4) and virtual key; 0 for an index out of range.
  int GetModifiers(int index) const;
  int GetVirtualKey(int index) const;
  int GetDefaultModifiers(int index) const;
  int GetDefaultVirtualKey(int index) const;
  bool IsGlobal(int index) const;
  // True when the last registration attempt of the entry failed.
  bool IsConflict(int index) const;

  // Registers the table on hWnd: global entries stay registered, local
  // ones are tested and unregistered at once. Called again (another hall
  // gave the keys up), it first lets go of what this manager holds on
  // hWnd, so its own registrations are not taken for another program's.
  void Init(HWND hWnd);
  // Unregisters every global entry from hWnd.
  void UnregisterAll(HWND hWnd);
  // The same with the window Init was given last.
  void UnregisterAll();
  // Every entry back to its default, registered or tested as in Init.
  void RestoreDefaults(HWND hWnd);
  // Changes entry index; (0, 0) clears it. False when the index is out of
  // range or the combination can't be registered; the old combination is
  // kept then.
  bool SetHotKey(HWND hWnd, int index, int modifiers, int virtual_key);
  // The index of an earlier entry whose combination equals that of a later
  // one; -1 when the set combinations all differ. Of several pairs the one
  // with the highest later index decides, and within it the earliest
  // matching entry is answered. Cleared entries are never duplicates.
  int FindDuplicate() const;

  // The combinations of all seven entries, taken before a set of changes
  // so that they can be undone together.
  struct Combinations {
    int modifiers[kCount] = {};
    int virtual_key[kCount] = {};
  };
  Combinations GetCombinations() const;
  // Puts every entry whose combination differs from saved back to it:
  // all of them are let go first, so combinations that moved between
  // entries can't collide, then each is registered (or tested) again. One
  // that another program took meanwhile keeps its combination and is
  // marked as in conflict, as Init does.
  void RollBack(HWND hWnd, const Combinations& saved);

  // The global entries WM_HOTKEY's modifiers and key stand for, in index
  // order.
  std::vector<int> MatchGlobal(UINT modifiers, UINT virtual_key) const;
  // The local entries a key-down with these held modifiers and this key
  // stands for, in index order.
  std::vector<int> MatchLocal(int held_modifiers, UINT virtual_key) const;
  // The local entries a window message stands for: only a WM_KEYDOWN that
  // is no auto-repeat (bit 30 of lParam clear), with the modifiers held
  // right now. Empty for every other message.
  std::vector<int> MatchKeyDown(const MSG& msg) const;
  // MOD_ALT, MOD_CONTROL and MOD_SHIFT of the keys held right now
  // (GetAsyncKeyState).
  static int HeldModifiers();

  // The stored form of a combination, and back. Unpack answers false for a
  // value that is no usable combination (zero, unknown modifier bits, a key
  // outside 1..254).
  static int PackStored(int modifiers, int virtual_key);
  static bool UnpackStored(int stored, int& modifiers, int& virtual_key);

  // Null functions restore the real RegisterHotKey and UnregisterHotKey.
  void SetRegisterFunctionsForTesting(RegisterFunction register_fn,
                                      UnregisterFunction unregister_fn);
  // The held modifiers MatchKeyDown uses; null restores HeldModifiers. A
  // test can't hold a real key for long: the keyboard is the whole
  // desktop's, and other programs would see it held too.
  void SetHeldModifiersForTesting(std::function<int()> held_fn);

 private:
  struct HotKeyEntry {
    const wchar_t* name = L"";
    const wchar_t* desc = L"";
    const wchar_t* prompt = L"";
    int modifiers = 0;
    int virtual_key = 0;
    int default_modifiers = 0;
    int default_virtual_key = 0;
    bool global = false;
    bool conflict = false;
    // A system-wide registration of this entry is held on m_hWnd.
    bool registered = false;
  };

  static bool InRange(int index) { return index >= 0 && index < kCount; }
  static bool IsCleared(int modifiers, int virtual_key) {
    return modifiers == 0 && virtual_key == 0;
  }
  // One registration of entry index with a combination; a local entry's
  // is undone at once. True when Windows accepted it.
  bool RegisterEntry(HWND hWnd, int index, int modifiers, int virtual_key);
  void UnregisterEntry(HWND hWnd, int index);
  bool CallRegister(HWND hWnd, int id, int modifiers, int virtual_key);
  bool CallUnregister(HWND hWnd, int id);

  HotKeyEntry m_entries[kCount];
  HWND m_hWnd = nullptr;
  RegisterFunction m_register;
  UnregisterFunction m_unregister;
  std::function<int()> m_held;
};
