/*
 * Serves resources from a pack folder. OpenPack reads the layout index and the theme list into
 * sets of type, name and file path; later calls search those sets and read the files from disk on
 * demand. Types and names are lowercased both when parsed and when looked up, so the sets compare
 * with plain equality. DMResFolder's pack, theme and item calls take m_lock, and CombineInPack,
 * ParseIndex, FindTheme and FindItem count on the caller holding it. m_curTheme indexes m_themes,
 * or is -1 when there is no theme.
 */
#include "DMResFolder.h"

#include <shlwapi.h>

#include "DMAppInternal.h"
#include "DMAttributeDispatch.h"
#include "DMFileHelper.h"
#include "DMLogDispatch.h"
#include "DMStringUtil.h"
#include "DMXmlDocument.h"

namespace DM {

namespace {

constexpr wchar_t kIndexName[] = L"dmindex.xml";

// A working copy of the pack settings: OpenPack can drop it when the pack fails to open, and
// SetAttribute writes it back only after the value has parsed.
struct Settings {
  std::wstring curName;
  bool loop;
  bool outStyle;
  bool assert_;
};

// Applies one pack setting; false for a name that is not a pack setting or a
// value that does not parse (the setting then keeps its value).
bool ApplySetting(LPCWSTR name, LPCWSTR value, Settings& s, bool& known) {
  // Tells the two failures apart: a bad value leaves known true, an unrecognised name makes it
  // false, and callers then hand the name to the base class.
  known = true;
  if (_wcsicmp(name, L"name") == 0) {
    s.curName = value ? value : L"";
    return true;
  }
  bool* flag = _wcsicmp(name, L"bloop") == 0       ? &s.loop
               : _wcsicmp(name, L"boutstyle") == 0 ? &s.outStyle
               : _wcsicmp(name, L"bassert") == 0   ? &s.assert_
                                                   : nullptr;
  if (flag == nullptr) {
    known = false;
    return false;
  }
  return DMAttributeDispatch::ParseBool(value, *flag);
}

}  // namespace

DMResFolder::DMResFolder() {}
DMResFolder::~DMResFolder() {}

// Resolves against m_rootPath, so that member must already name the pack being parsed. With root
// C:\app\res, "img\ok.png" becomes C:\app\res\img\ok.png. On failure, such as a result longer than
// MAX_PATH allows, full is left alone.
bool DMResFolder::CombineInPack(LPCWSTR relative, std::wstring& full) {
  if (str::IsEmpty(relative)) return false;
  wchar_t out[MAX_PATH];
  if (PathCombineW(out, m_rootPath.c_str(), relative) == nullptr) return false;
  full = out;
  return true;
}

bool DMResFolder::ParseIndex(LPCWSTR indexPath, ItemSet& set) {
  DMXmlDocument doc;
  if (!doc.LoadFromFile(indexPath)) {
    DMLOG(4, L"[dmres] index %s does not load", indexPath);
    return false;
  }
  DMXmlNode root = doc.Root();
  if (!root.IsValid()) {
    DMLOG(4, L"[dmres] index %s has no root element", indexPath);
    return false;
  }
  for (DMXmlNode typeNode = root.FirstChild(); typeNode.IsValid();
       typeNode = typeNode.NextSibling()) {
    // The element name is the item type: a file named "OK" under an element "PNG" becomes type
    // "png", name "ok".
    std::wstring type = str::Lower(typeNode.GetName());
    for (DMXmlNode file = typeNode.FirstChild(L"file"); file.IsValid();
         file = file.NextSibling(L"file")) {
      Item item;
      item.type = type;
      item.name = str::Lower(file.Attribute(L"name"));
      // An entry without a usable path is skipped; the rest of the index still counts.
      if (!CombineInPack(file.Attribute(L"path"), item.path)) continue;
      if (FindInSet(set, item.type, item.name) != nullptr) continue;  // the first entry counts
      set.items.push_back(item);
    }
  }
  return true;
}

DMCode DMResFolder::OpenPack(WPARAM wp, LPARAM lp) {
  LPCWSTR path = reinterpret_cast<LPCWSTR>(wp);
  LPCWSTR name = reinterpret_cast<LPCWSTR>(lp);
  wchar_t full[MAX_PATH];
  if (str::IsEmpty(path) || !GetRootFullPath(path, full, MAX_PATH)) {
    DMLOG(4, L"[dmres] OpenPack: no usable pack path");
    return DM_ECODE_FAIL;
  }
  // Trailing separators go first, so "C:\res\" gives "C:\res\layout\dmindex.xml" without a doubled
  // backslash.
  std::wstring root = full;
  while (!root.empty() && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
  std::wstring layoutIndex = root + L"\\layout\\" + kIndexName;
  std::wstring themeList = root + L"\\themes\\" + kIndexName;
  if (!CheckFileExistW(layoutIndex.c_str())) {
    DMLOG(4, L"[dmres] OpenPack: %s is missing", layoutIndex.c_str());
    return DM_ECODE_FAIL;
  }

  DMAutoLock guard(m_lock);
  // Build the new pack aside, so a pack that fails to open leaves the one
  // loaded before in place.
  std::wstring oldRoot = m_rootPath;
  // Must be set before any parsing, because CombineInPack reads it. The failure return below has
  // to put the old root back.
  m_rootPath = root;
  ItemSet layout;
  ParseIndex(layoutIndex.c_str(), layout);  // an unreadable layout index leaves the set empty

  // Starts from the current values, so a setting the theme list does not mention survives from the
  // previous pack or from SetAttribute.
  Settings s = {m_curThemeName, m_bLoop, m_bOutStyle, m_bAssert};
  std::vector<ItemSet> themes;
  DMXmlDocument doc;
  DMXmlNode listRoot;
  if (doc.LoadFromFile(themeList.c_str())) listRoot = doc.Root();
  if (!listRoot.IsValid()) {
    m_rootPath = oldRoot;
    DMLOG(4, L"[dmres] OpenPack: theme list %s does not load", themeList.c_str());
    return DM_ECODE_FAIL;
  }
  for (DMXmlNode group = listRoot.FirstChild(); group.IsValid(); group = group.NextSibling()) {
    // Settings may stand on any child element of the list root. They all write to the same copy,
    // so a later one overrides an earlier one.
    for (DMXmlAttribute a = group.FirstAttribute(); a.IsValid(); a = a.NextAttribute()) {
      bool known = false;
      if (!ApplySetting(a.GetName(), a.GetValue(), s, known)) {
        if (known) {
          DMLOG(4, L"[dmres] theme list setting %s=\"%s\" is not valid", a.GetName(), a.GetValue());
        } else {
          // The qualified call goes straight to the base class; the override in this class would
          // run ApplySetting on the name a second time.
          IDMRes::SetAttribute(a.GetName(), a.GetValue(), true);  // logs the unknown name
        }
      }
    }
    for (DMXmlNode file = group.FirstChild(L"file"); file.IsValid();
         file = file.NextSibling(L"file")) {
      std::wstring indexPath;
      if (!CombineInPack(file.Attribute(L"path"), indexPath)) continue;
      ItemSet theme;
      theme.name = file.Attribute(L"name") ? file.Attribute(L"name") : L"";
      // A theme whose index does not load is left out, and the pack still opens.
      if (!ParseIndex(indexPath.c_str(), theme)) continue;
      // FindTheme ignores case and stops at the first match, so a "Dark" listed after "dark" could
      // not be reached by name.
      bool duplicate = false;
      for (const ItemSet& t : themes)
        duplicate = duplicate || _wcsicmp(t.name.c_str(), theme.name.c_str()) == 0;
      if (!duplicate) themes.push_back(theme);
    }
  }

  // No failure return follows, so the new pack replaces the old one as a whole under the lock.
  m_layout = layout;
  m_themes.swap(themes);
  m_curTheme = -1;
  m_curThemeName = s.curName;
  m_bLoop = s.loop;
  m_bOutStyle = s.outStyle;
  m_bAssert = s.assert_;
  m_packName = name ? name : L"";
  if (!m_themes.empty()) {
    // A wanted theme that is not in the pack falls back to the first: with themes "blue" and "red"
    // and the setting "green", the index becomes 0 and the name "blue".
    m_curTheme = FindTheme(m_curThemeName.c_str());
    if (m_curTheme < 0) {
      m_curTheme = 0;
      m_curThemeName = m_themes[0].name;
    }
  }
  return DM_ECODE_OK;
}

// The result points into the set, so it holds only while the set is unchanged; callers use it
// under the lock.
const DMResFolder::Item* DMResFolder::FindInSet(const ItemSet& set, const std::wstring& type,
                                                const std::wstring& name) {
  for (const Item& item : set.items) {
    if (item.type == type && item.name == name) return &item;
  }
  return nullptr;
}

int DMResFolder::FindTheme(LPCWSTR name) {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < m_themes.size(); ++i) {
    if (_wcsicmp(m_themes[i].name.c_str(), name) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Types "layout" and "global" come from the layout set whatever the theme. For other types a null
// or empty theme means the current one, and an unknown theme name fails without trying the others.
const DMResFolder::Item* DMResFolder::FindItem(LPCWSTR type, LPCWSTR name, LPCWSTR theme) {
  if (str::IsEmpty(type) || name == nullptr) return nullptr;
  std::wstring t = str::Lower(type);
  std::wstring n = str::Lower(name);
  if (t == L"layout" || t == L"global") return FindInSet(m_layout, t, n);
  int index = str::IsEmpty(theme) ? m_curTheme : FindTheme(theme);
  if (index < 0) return nullptr;
  const Item* item = FindInSet(m_themes[static_cast<size_t>(index)], t, n);
  // The fallback walks the themes in list order and takes the first hit: an item absent from
  // current theme 2 but present in 0 and 1 comes from 0.
  if (item == nullptr && m_bLoop) {
    for (const ItemSet& set : m_themes) {
      item = FindInSet(set, t, n);
      if (item) break;
    }
  }
  return item;
}

DMCode DMResFolder::HasItem(LPCWSTR type, LPCWSTR name, LPCWSTR theme) {
  DMAutoLock guard(m_lock);
  return FindItem(type, name, theme) ? DM_ECODE_OK : DM_ECODE_FAIL;
}

DMCode DMResFolder::ItemSize(LPCWSTR type, LPCWSTR name, ULONG& size, LPCWSTR theme) {
  DMAutoLock guard(m_lock);
  const Item* item = FindItem(type, name, theme);
  if (item == nullptr) return DM_ECODE_FAIL;
  DWORD n = GetFileSizeW(item->path.c_str());
  // An empty file counts as a failure, so on success size is at least 1. On failure size is not
  // written.
  if (n == 0) return DM_ECODE_FAIL;
  size = n;
  return DM_ECODE_OK;
}

DMCode DMResFolder::ReadItem(LPCWSTR type, LPCWSTR name, void* buf, DWORD size, LPCWSTR theme) {
  DMAutoLock guard(m_lock);
  const Item* item = FindItem(type, name, theme);
  if (item == nullptr || buf == nullptr) return DM_ECODE_FAIL;
  return GetFileBufW(item->path.c_str(), buf, size) ? DM_ECODE_OK : DM_ECODE_FAIL;
}

// Works through ItemSize and ReadItem. In DMResFolder each of these locks on its own, which is why
// that class overrides this with a single lock around both steps. A size equal to maxSize is still
// accepted, and out is empty after a failure.
DMCode IDMRes::ReadWholeItem(LPCWSTR type, LPCWSTR name, std::string& out, ULONG maxSize,
                             LPCWSTR theme) {
  out.clear();
  ULONG size = 0;
  if (ItemSize(type, name, size, theme) != DM_ECODE_OK || size == 0) return DM_ECODE_FAIL;
  if (size > maxSize) {
    DMLOG(4, L"[dmres] %s:%s is too large (%u bytes)", type ? type : L"", name ? name : L"",
          static_cast<unsigned>(size));
    return DM_ECODE_FAIL;
  }
  out.resize(size);
  if (ReadItem(type, name, &out[0], size, theme) != DM_ECODE_OK) {
    out.clear();
    return DM_ECODE_FAIL;
  }
  return DM_ECODE_OK;
}

DMCode DMResFolder::ReadWholeItem(LPCWSTR type, LPCWSTR name, std::string& out, ULONG maxSize,
                                  LPCWSTR theme) {
  out.clear();
  DMAutoLock guard(m_lock);  // no theme switch during the read
  const Item* item = FindItem(type, name, theme);
  if (item == nullptr) return DM_ECODE_FAIL;
  if (ReadWholeFileW(item->path.c_str(), out, maxSize)) return DM_ECODE_OK;
  // The size is asked for only after a failed read, to decide whether the limit is worth logging.
  if (GetFileSizeW(item->path.c_str()) > maxSize) {
    DMLOG(4, L"[dmres] %s:%s is too large", type ? type : L"", name ? name : L"");
  }
  return DM_ECODE_FAIL;
}

DMCode DMResFolder::AddTheme(WPARAM wp, LPARAM lp) {
  LPCWSTR path = reinterpret_cast<LPCWSTR>(wp);
  LPCWSTR name = reinterpret_cast<LPCWSTR>(lp);
  wchar_t full[MAX_PATH];
  if (str::IsEmpty(path) || name == nullptr || !GetRootFullPath(path, full, MAX_PATH))
    return DM_ECODE_FAIL;
  DMAutoLock guard(m_lock);
  // An empty root means no pack is open, and the item paths in the new index need that root: they
  // resolve against the pack, not against the folder of the index.
  if (m_rootPath.empty() || FindTheme(name) >= 0) return DM_ECODE_FAIL;
  ItemSet theme;
  theme.name = name;
  if (!ParseIndex(full, theme)) return DM_ECODE_FAIL;
  m_themes.push_back(theme);
  if (m_curTheme < 0) {
    // A pack without themes gets its first one as the current theme.
    m_curTheme = 0;
    m_curThemeName = theme.name;
  }
  return DM_ECODE_OK;
}

DMCode DMResFolder::SwitchTheme(LPCWSTR name, std::wstring* oldName) {
  std::wstring changed;
  {
    DMAutoLock guard(m_lock);
    // Filled before the checks, so the caller learns the current name even when the switch fails.
    if (oldName) *oldName = m_curThemeName;
    if (name == nullptr) return DM_ECODE_FAIL;
    // Compares the exact spelling. The same theme in another case passes on, but its paths equal
    // themselves, so no item is reported and just the stored spelling changes.
    if (m_curTheme >= 0 && m_curThemeName == name && !m_bOutStyle) return DM_ECODE_OK;
    int index = FindTheme(name);
    if (index < 0) return DM_ECODE_FAIL;
    int previous = m_curTheme;
    m_curTheme = index;
    m_curThemeName = name;
    for (const Item& item : m_themes[static_cast<size_t>(index)].items) {
      // Normally an item is reported only if the previous theme lacks it or has another file for
      // it. With m_bOutStyle set, all items of the new theme are reported.
      if (!m_bOutStyle && previous >= 0) {
        const Item* old = FindInSet(m_themes[static_cast<size_t>(previous)], item.type, item.name);
        if (old && _wcsicmp(old->path.c_str(), item.path.c_str()) == 0) continue;
      }
      changed += item.type + L":" + item.name + L";";
    }
    // The flag serves one successful switch and then has to be set again.
    m_bOutStyle = false;
  }
  // Reported without this object's lock: the skins read resources back
  // through the application object, which holds its own lock while it asks
  // this object.
  DMAppImpl* app = DMAppImpl::Current();
  // The size counts characters with the terminator: "png:ok;" is passed as 8. The text is a local
  // string, so the pointer is good only during this call.
  if (app && !changed.empty()) {
    app->UpdateSkin(reinterpret_cast<WPARAM>(changed.c_str()),
                    static_cast<LPARAM>(changed.size() + 1));
  }
  return DM_ECODE_OK;
}

DMCode DMResFolder::SendExpandInfo(WPARAM wp, LPARAM lp) {
  std::wstring names;
  {
    DMAutoLock guard(m_lock);
    for (const ItemSet& t : m_themes) names += t.name + L";";
  }
  if (wp == 0) return DM_ECODE_OK;
  // Counted in bytes with the terminator: themes "a" and "bc" give "a;bc;", 5 characters, so 12
  // bytes. A call with lp 0 stores this number at wp; a second call passes the buffer and its size
  // in bytes.
  size_t needed = names.size() * 2 + 2;
  if (lp == 0) {
    *reinterpret_cast<UINT32*>(wp) = static_cast<UINT32>(needed);
  } else if (lp > 0 && static_cast<size_t>(lp) >= needed) {
    memcpy(reinterpret_cast<void*>(wp), names.c_str(), needed);
  }
  return DM_ECODE_OK;
}

DMCode DMResFolder::SetAttribute(LPCWSTR name, LPCWSTR value, bool loading) {
  if (name == nullptr) return DM_ECODE_FAIL;
  DMAutoLock guard(m_lock);
  Settings s = {m_curThemeName, m_bLoop, m_bOutStyle, m_bAssert};
  bool known = false;
  bool ok = ApplySetting(name, value, s, known);
  if (!known) return IDMRes::SetAttribute(name, value, loading);
  // The start and finish calls enclose a rejected value too; the finish call then receives the
  // failure code. Unknown names have already left for the base class.
  OnAttributeStart(name, value, loading);
  if (ok) {
    m_curThemeName = s.curName;
    m_bLoop = s.loop;
    m_bOutStyle = s.outStyle;
    m_bAssert = s.assert_;
  } else {
    DMLOG(4, L"[dmres] setting %s=\"%s\" is not valid", name, value ? value : L"");
  }
  return OnAttributeFinished(name, value, loading, ok ? DM_ECODE_OK : DM_ECODE_FAIL);
}

// Returns a copy made under the lock, so a later theme switch or OpenPack cannot change it in the
// caller's hands.
std::wstring DMResFolder::GetItemPath(LPCWSTR type, LPCWSTR name, LPCWSTR theme) {
  DMAutoLock guard(m_lock);
  const Item* item = FindItem(type, name, theme);
  return item ? item->path : std::wstring();
}

std::wstring DMResFolder::GetCurThemeName() {
  DMAutoLock guard(m_lock);
  return m_curThemeName;
}

std::wstring DMResFolder::GetPackName() {
  DMAutoLock guard(m_lock);
  return m_packName;
}

}  // namespace DM
