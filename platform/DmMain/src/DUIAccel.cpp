/*
 * Converts accelerator text such as "Ctrl+Shift+F5" to a packed DWORD and back, and hands key
 * presses to registered handlers. The packed value keeps the virtual key in the low word and the
 * modifier bits in the high word, and registrations are matched on the whole value. One message
 * filter for the thread finds the manager of the key's window or of its nearest ancestor; that
 * manager rebuilds the packed value from the message and offers it to matching handlers until one
 * accepts. A manager is created when a window first asks for one and deleted when that window is
 * destroyed.
 */
#include "DUIAccel.h"

#include <commctrl.h>

#include <cwctype>
#include <map>

#include "DMApp.h"
#include "DMLogDispatch.h"
#include "DMStringUtil.h"

namespace DM {
namespace {

// The hot-key control's modifier bits (commctrl.h's HOTKEYF_*).
constexpr WORD kShift = 0x01;
constexpr WORD kControl = 0x02;
constexpr WORD kAlt = 0x04;

struct KeyName {
  LPCWSTR name;
  WORD vk;
};

// The first spelling of a key is the one FormatHotkey writes.
const KeyName kKeyNames[] = {
    {L"Esc", VK_ESCAPE},    {L"Escape", VK_ESCAPE},  {L"Enter", VK_RETURN},
    {L"Return", VK_RETURN}, {L"Tab", VK_TAB},        {L"Space", VK_SPACE},
    {L"Back", VK_BACK},     {L"Backspace", VK_BACK}, {L"Del", VK_DELETE},
    {L"Delete", VK_DELETE}, {L"Ins", VK_INSERT},     {L"Insert", VK_INSERT},
    {L"Home", VK_HOME},     {L"End", VK_END},        {L"PgUp", VK_PRIOR},
    {L"PageUp", VK_PRIOR},  {L"PgDn", VK_NEXT},      {L"PageDown", VK_NEXT},
    {L"Left", VK_LEFT},     {L"Right", VK_RIGHT},    {L"Up", VK_UP},
    {L"Down", VK_DOWN},     {L"Num*", VK_MULTIPLY},  {L"Num+", VK_ADD},
    {L"Num-", VK_SUBTRACT}, {L"Num.", VK_DECIMAL},   {L"Num/", VK_DIVIDE},
    {L"Pause", VK_PAUSE},   {L"PrtSc", VK_SNAPSHOT}, {L"PrintScreen", VK_SNAPSHOT},
    {L"Apps", VK_APPS},     {L";", VK_OEM_1},        {L"=", VK_OEM_PLUS},
    {L",", VK_OEM_COMMA},   {L"-", VK_OEM_MINUS},    {L".", VK_OEM_PERIOD},
    {L"/", VK_OEM_2},       {L"`", VK_OEM_3},        {L"[", VK_OEM_4},
    {L"\\", VK_OEM_5},      {L"]", VK_OEM_6},        {L"'", VK_OEM_7},
};

// Tries the forms from most to least specific: a single letter or digit, F1 to F24, Num0 to Num9,
// then the name table. Single characters such as ";" fail the first test and are found in the
// table. vk is written only on success, so the caller's value survives a failure.
bool ParseKey(const std::wstring& part, WORD& vk) {
  if (part.size() == 1) {
    wchar_t c = static_cast<wchar_t>(std::towupper(part[0]));
    // Virtual-key codes of A-Z and 0-9 equal their upper-case character codes, so "s" becomes 'S'
    // and needs no table entry.
    if ((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) {
      vk = static_cast<WORD>(c);
      return true;
    }
  }
  if (part.size() >= 2 && (part[0] == L'F' || part[0] == L'f')) {
    int n = 0;
    bool digits = true;
    for (size_t i = 1; i < part.size(); ++i) {
      if (part[i] < L'0' || part[i] > L'9') {
        digits = false;
        break;
      }
      n = n * 10 + (part[i] - L'0');
    }
    if (digits && n >= 1 && n <= 24) {
      // The function keys are numbered in one run, so "F5" gives VK_F1 + 4. "F0" and "F25" fall
      // through to the table, which has no such names.
      vk = static_cast<WORD>(VK_F1 + n - 1);
      return true;
    }
  }
  // Exactly four characters with a digit at the end: "Num7" matches here, while "Num+" goes on to
  // the table.
  if (part.size() == 4 && _wcsnicmp(part.c_str(), L"Num", 3) == 0 && part[3] >= L'0' &&
      part[3] <= L'9') {
    vk = static_cast<WORD>(VK_NUMPAD0 + (part[3] - L'0'));
    return true;
  }
  for (const KeyName& k : kKeyNames) {
    if (_wcsicmp(k.name, part.c_str()) == 0) {
      vk = k.vk;
      return true;
    }
  }
  return false;
}

}  // namespace

// Takes the same layout that TranslateAccelKey returns, so its result can be passed straight in.
DUIAccel::DUIAccel(DWORD accel) : m_vKey(LOWORD(accel)), m_modifiers(HIWORD(accel)) {}

DUIAccel::DUIAccel(WORD vKey, WORD modifiers) : m_vKey(vKey), m_modifiers(modifiers) {}

// The reverse of ParseKey, in the same order of forms. A key without a name gives an empty string,
// which FormatAccelKey takes as "cannot be written".
std::wstring DUIAccel::GetKeyName(WORD vk) {
  if ((vk >= L'A' && vk <= L'Z') || (vk >= L'0' && vk <= L'9'))
    return std::wstring(1, static_cast<wchar_t>(vk));
  if (vk >= VK_F1 && vk <= VK_F24) return L"F" + std::to_wstring(vk - VK_F1 + 1);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return L"Num" + std::to_wstring(vk - VK_NUMPAD0);
  for (const KeyName& k : kKeyNames) {
    if (k.vk == vk) return k.name;
  }
  return L"";
}

std::wstring DUIAccel::FormatHotkey() const { return FormatAccelKey(GetAccel()); }

// Modifiers come out in a fixed order whatever order the text had, so "alt+ctrl+x" is written back
// as "Ctrl+Alt+X". When the key has no name the result is empty, even if modifiers are set, rather
// than a dangling "Ctrl+".
std::wstring DUIAccel::FormatAccelKey(DWORD accel) {
  WORD vk = LOWORD(accel);
  WORD mods = HIWORD(accel);
  std::wstring key = GetKeyName(vk);
  if (key.empty()) return L"";
  std::wstring out;
  if (mods & kControl) out += L"Ctrl+";
  if (mods & kShift) out += L"Shift+";
  if (mods & kAlt) out += L"Alt+";
  return out + key;
}

// Splits the text at "+": the parts before the last must be modifiers, the last must be a key.
// Zero means empty text or a part that was not understood. For "Ctrl+Num+" the first part ends at
// index 4 and sets kControl; the next search finds the "+" at index 8 with nothing after it, so
// "Num+" is taken whole and the result is MAKELONG(VK_ADD, kControl).
DWORD DUIAccel::TranslateAccelKey(LPCWSTR text) {
  if (str::IsEmpty(text)) return 0;
  std::wstring s = text;
  WORD mods = 0;
  WORD vk = 0;
  size_t pos = 0;
  while (pos <= s.size()) {
    // "+" itself may be the key ("Ctrl++" is not written; "Num+" is), so a
    // part ends at a "+" that is not the part's first character.
    size_t next = s.find(L'+', pos + 1);
    // A "+" that ends the text belongs to the key ("Num+").
    bool last = next == std::wstring::npos || str::Trim(s.substr(next + 1)).empty();
    std::wstring part = str::Trim(last ? s.substr(pos) : s.substr(pos, next - pos));
    if (!last) {
      if (_wcsicmp(part.c_str(), L"ctrl") == 0 || _wcsicmp(part.c_str(), L"control") == 0) {
        mods |= kControl;
      } else if (_wcsicmp(part.c_str(), L"alt") == 0) {
        mods |= kAlt;
      } else if (_wcsicmp(part.c_str(), L"shift") == 0) {
        mods |= kShift;
      } else {
        DMLOG(3, L"[dmaccel] unknown modifier in accelerator \"%s\"", text);
        return 0;
      }
      pos = next + 1;
      continue;
    }
    if (!ParseKey(part, vk)) {
      DMLOG(3, L"[dmaccel] unknown key in accelerator \"%s\"", text);
      return 0;
    }
    break;
  }
  return MAKELONG(vk, mods);
}

DMAccelMgr::DMAccelMgr() = default;
DMAccelMgr::~DMAccelMgr() = default;

// Registering the same pair again succeeds without adding an entry, so a single UnregisterAccel is
// enough to remove it. Different handlers may share one accelerator; ProcessAccel decides who is
// asked first.
bool DMAccelMgr::RegisterAccel(const DUIAccel& accel, IDMAccelHandler* handler) {
  if (!accel.IsValid() || handler == nullptr) return false;
  for (const Item& it : m_items) {
    if (it.accel == accel.GetAccel() && it.handler == handler) return true;
  }
  m_items.push_back(Item{accel.GetAccel(), handler});
  return true;
}

bool DMAccelMgr::UnregisterAccel(const DUIAccel& accel, IDMAccelHandler* handler) {
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i].accel == accel.GetAccel() && m_items[i].handler == handler) {
      m_items.erase(m_items.begin() + static_cast<ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

void DMAccelMgr::UnregisterAccels(IDMAccelHandler* handler) {
  // Runs from the end so that an erase shifts only entries already looked at.
  for (size_t i = m_items.size(); i-- > 0;) {
    if (m_items[i].handler == handler) m_items.erase(m_items.begin() + static_cast<ptrdiff_t>(i));
  }
}

void DMAccelMgr::RemoveAll() { m_items.clear(); }

// The high bit of GetKeyState means the key is down. The result uses the same bits as
// TranslateAccelKey, which is what lets the two be compared.
WORD DMAccelMgr::GetHeldModifiers() {
  WORD mods = 0;
  if (GetKeyState(VK_CONTROL) & 0x8000) mods |= kControl;
  if (GetKeyState(VK_SHIFT) & 0x8000) mods |= kShift;
  if (GetKeyState(VK_MENU) & 0x8000) mods |= kAlt;
  return mods;
}

bool DMAccelMgr::TranslateAccel(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_KEYDOWN && msg != WM_SYSKEYDOWN) return false;
  WORD mods = GetHeldModifiers();
  // A WM_SYSKEYDOWN always comes with Alt held (or F10); the context bit
  // tells it even when the key state has not caught up.
  if (msg == WM_SYSKEYDOWN && (lParam & (1 << 29))) mods |= kAlt;
  WORD vk = static_cast<WORD>(wParam);
  // A modifier pressed alone completes no accelerator; it only counts through GetHeldModifiers
  // when another key follows.
  if (vk == VK_CONTROL || vk == VK_SHIFT || vk == VK_MENU) return false;
  return ProcessAccel(DUIAccel(vk, mods));
}

namespace {

// The managers of the host windows of this thread, and the one message
// filter that hands them their keys.
struct HostAccels : public IDMMessageFilter {
  // Owns the managers: an entry is added in FromHost, and HostAccelSubclass deletes the manager
  // and erases the entry when the window ends.
  std::map<HWND, DMAccelMgr*> managers;

  // The first manager found on the way up decides. If its handlers refuse the key, the result is
  // FALSE and managers further out are not asked.
  BOOL PreTranslateMessage(MSG* pMsg) override {
    if (pMsg == nullptr || (pMsg->message != WM_KEYDOWN && pMsg->message != WM_SYSKEYDOWN))
      return FALSE;
    // The key's window, or the nearest window around it that has a manager.
    for (HWND h = pMsg->hwnd; h; h = GetAncestor(h, GA_PARENT)) {
      auto it = managers.find(h);
      if (it != managers.end())
        return it->second->TranslateAccel(pMsg->message, pMsg->wParam, pMsg->lParam);
      // For a top-level window GA_PARENT yields the desktop, so the walk ends there.
      if (h == GetDesktopWindow()) break;
    }
    return FALSE;
  }
};

// Each thread has its own map and needs no lock, which is why FromHost refuses windows of other
// threads.
thread_local HostAccels* t_hosts = nullptr;

LRESULT CALLBACK HostAccelSubclass(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, UINT_PTR uId,
                                   DWORD_PTR) {
  // WM_NCDESTROY is the last message a window gets, so the manager stays usable through the rest
  // of the teardown. The map entry has to go too: Windows can reuse the handle, and a new window
  // would then find a deleted manager.
  if (uMsg == WM_NCDESTROY) {
    RemoveWindowSubclass(hWnd, &HostAccelSubclass, uId);
    if (t_hosts) {
      auto it = t_hosts->managers.find(hWnd);
      if (it != t_hosts->managers.end()) {
        delete it->second;
        t_hosts->managers.erase(it);
      }
    }
  }
  return DefSubclassProc(hWnd, uMsg, wParam, lParam);
}

}  // namespace

// Only looks; unlike FromHost it creates nothing and returns null for a window without a manager.
DMAccelMgr* DMAccelMgr::FindHost(HWND hWnd) {
  if (t_hosts == nullptr || hWnd == nullptr) return nullptr;
  auto it = t_hosts->managers.find(hWnd);
  return it == t_hosts->managers.end() ? nullptr : it->second;
}

DMAccelMgr* DMAccelMgr::FromHost(HWND hWnd) {
  if (hWnd == nullptr || !IsWindow(hWnd)) return nullptr;
  if (GetWindowThreadProcessId(hWnd, nullptr) != GetCurrentThreadId()) {
    DMLOG(4, L"[dmaccel] accelerators of a window of another thread are refused");
    return nullptr;
  }
  if (DMAccelMgr* found = FindHost(hWnd)) {
    g_pDMApp->AddMessageFilter(t_hosts);
    return found;
  }
  // Lives for the thread: the filter must outlive every manager.
  if (t_hosts == nullptr) t_hosts = new HostAccels();
  // Refused (and harmless) when the filter is in already; a new
  // application object gets it again.
  g_pDMApp->AddMessageFilter(t_hosts);
  // The subclass is installed before the manager is allocated, so a failure leaves nothing to free
  // and no map entry that would outlive its window.
  if (!SetWindowSubclass(hWnd, &HostAccelSubclass, 1, 0)) {
    DMLOG(4, L"[dmaccel] the window's end could not be watched; no accelerators for it");
    return nullptr;
  }
  DMAccelMgr* mgr = new DMAccelMgr();
  t_hosts->managers[hWnd] = mgr;
  return mgr;
}

// Handlers of the same accelerator behave like a stack. If A and then B registered Ctrl+S, B is
// asked first and A only when B returns false. If B unregisters A during its call, A is no longer
// found in m_items and is skipped; a handler added during the walk is not in the copy and waits
// for the next key press.
bool DMAccelMgr::ProcessAccel(const DUIAccel& accel) {
  // Walk a copy, newest first, and skip handlers that an earlier handler
  // unregistered meanwhile.
  std::vector<Item> items = m_items;
  for (size_t i = items.size(); i-- > 0;) {
    if (items[i].accel != accel.GetAccel()) continue;
    bool still = false;
    for (const Item& it : m_items) {
      if (it.accel == items[i].accel && it.handler == items[i].handler) {
        still = true;
        break;
      }
    }
    if (!still) continue;
    if (items[i].handler->OnAccelPressed(accel)) return true;
  }
  return false;
}

}  // namespace DM
