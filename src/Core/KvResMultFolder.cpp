/*
 * Loads resource packs from folders on disk and answers lookups by type, name and theme. A
 * KvResFolder reads a layout index and a theme list into item sets; lookups then go through
 * FindItem, which yields a file path for the size and read calls. A KvResMultFolder holds several
 * packs under names, asks them in load order and replaces the lobby tag in layout text on its way
 * out. Its lock covers the pack list, while a KvResFolder has none of its own. Entry paths are
 * resolved against the pack's root, so a pack must be opened before themes are added.
 */
#include "KvResMultFolder.h"

#include <windows.h>

#include <climits>
#include <cstring>
#include <cwctype>

#include "DMApp.h"
#include "DMAttributeDispatch.h"
#include "DMFileHelper.h"
#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "KvString.h"
#include "QnPath.h"

namespace {

const char kLobbyTag[] = "{lobby}";
const char kDefaultLobby[] = "http://127.0.0.1:18080";
const wchar_t kLobbyVar[] = L"KV_LOBBY_URL";
// A lobby address is short; anything longer is not one of ours.
const DWORD kMaxLobbyChars = 256;

// Only the two lower-case schemes at the very start are accepted, since rfind with position 0
// matches nowhere else. Quotes, spaces and angle brackets fail the character test, so none of them
// can reach the layout text that ReplaceLobby fills.
bool IsPlainAddress(const std::wstring& text) {
  if (text.rfind(L"http://", 0) != 0 && text.rfind(L"https://", 0) != 0) return false;
  for (wchar_t c : text) {
    bool ok = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
              c == L'.' || c == L':' || c == L'/' || c == L'_' || c == L'-';
    if (!ok) return false;
  }
  return true;
}

std::wstring& BaseFolderOverride() {
  static std::wstring folder;
  return folder;
}

const wchar_t kIndexName[] = L"dmindex.xml";

// Null becomes an empty string. Stored types and names and the ones asked for both pass through
// here, which is why FindInSet can compare with plain ==.
std::wstring Lower(LPCWSTR text) {
  std::wstring out = text ? text : L"";
  for (wchar_t& c : out) c = static_cast<wchar_t>(towlower(c));
  return out;
}

bool IsEmpty(LPCWSTR text) { return text == nullptr || *text == 0; }

std::function<void(const std::wstring&)>& SkinSink() {
  static std::function<void(const std::wstring&)> sink;
  return sink;
}

}  // namespace


// ---- KvResFolder ----

void KvResFolder::SetSkinUpdateForTesting(std::function<void(const std::wstring&)> sink) {
  SkinSink() = std::move(sink);
}

KvResFolder::KvResFolder() = default;
KvResFolder::~KvResFolder() = default;

// Drops what the indexes gave but keeps the pack name, the current theme name and the flags.
// m_curTheme must go back to -1 together with m_themes, or it would point outside the empty
// vector.
void KvResFolder::Clear() {
  m_rootPath.clear();
  m_layout = ItemSet();
  m_themes.clear();
  m_curTheme = -1;
}

// Builds the path text only; whether the file exists is not checked. With the root C:\pack, the
// entry layout\..\img\a.png becomes C:\pack\img\a.png. On failure full is left as it was.
bool KvResFolder::CombineInPack(LPCWSTR relative, std::wstring& full) const {
  if (IsEmpty(relative)) return false;
  // An absolute entry path stands as it is; a relative one is taken against
  // the pack folder, with "." and ".." resolved.
  std::wstring rel = relative;
  bool absolute = (rel.size() >= 2 && rel[1] == L':') || rel[0] == L'\\' || rel[0] == L'/';
  std::wstring joined = absolute ? rel : m_rootPath + L"\\" + rel;
  // The first call returns the length needed with the terminator, the second the length written
  // without it. For C:\pack\a.xml, 13 characters, n is 14 and written is 13, and resize drops the
  // spare terminator.
  DWORD n = GetFullPathNameW(joined.c_str(), 0, nullptr, nullptr);
  if (n == 0) return false;
  std::wstring out(n, L'\0');
  DWORD written = GetFullPathNameW(joined.c_str(), n, &out[0], nullptr);
  if (written == 0 || written >= n) return false;
  out.resize(written);
  full = out;
  return true;
}

// The element name gives the type and each file child one entry: a file named Main under a layout
// element is stored as layout and main. Paths are taken against the pack root, not the folder of
// the index. A bad entry is skipped; false means that the document itself could not be used.
bool KvResFolder::ParseIndex(LPCWSTR indexPath, ItemSet& set) const {
  DM::DMXmlDocument doc;
  if (!doc.LoadFromFile(indexPath)) {
    DMLOG(4, L"[mid]-xml LoadFromFile:%s fail\n", indexPath);
    return false;
  }
  DM::DMXmlNode root = doc.Root();
  if (!root.IsValid()) {
    DMLOG(4, L"[mid]-xmlnode inValid\n");
    return false;
  }
  for (DM::DMXmlNode typeNode = root.FirstChild(); typeNode.IsValid();
       typeNode = typeNode.NextSibling()) {
    std::wstring type = Lower(typeNode.GetName());
    for (DM::DMXmlNode file = typeNode.FirstChild(L"file"); file.IsValid();
         file = file.NextSibling(L"file")) {
      Item item;
      item.type = type;
      item.name = Lower(file.Attribute(L"name"));
      if (!CombineInPack(file.Attribute(L"path"), item.path)) continue;
      if (FindInSet(set, item.type, item.name) != nullptr) continue;  // the first entry counts
      set.items.push_back(item);
    }
  }
  return true;
}

bool KvResFolder::ParseThemeList(LPCWSTR listPath) {
  DM::DMXmlDocument doc;
  DM::DMXmlNode root;
  if (doc.LoadFromFile(listPath)) root = doc.Root();
  if (!root.IsValid()) {
    DMLOG(4, L"[respack] theme list %s does not load", listPath);
    return false;
  }
  for (DM::DMXmlNode group = root.FirstChild(); group.IsValid(); group = group.NextSibling()) {
    // A group's attributes are pack settings. A name attribute sets m_curThemeName here and is
    // matched against the themes only after the loops, when all of them are known.
    for (DM::DMXmlAttribute a = group.FirstAttribute(); a.IsValid(); a = a.NextAttribute()) {
      SetAttribute(a.GetName(), a.GetValue(), true);
    }
    for (DM::DMXmlNode file = group.FirstChild(L"file"); file.IsValid();
         file = file.NextSibling(L"file")) {
      std::wstring indexPath;
      if (!CombineInPack(file.Attribute(L"path"), indexPath)) continue;
      ItemSet theme;
      LPCWSTR name = file.Attribute(L"name");
      theme.name = name ? name : L"";
      if (!ParseIndex(indexPath.c_str(), theme)) continue;  // an unreadable theme is dropped
      if (FindTheme(theme.name.c_str()) >= 0) continue;
      m_themes.push_back(std::move(theme));
    }
  }
  // If the pack lacks the wanted theme, the first one becomes current and m_curThemeName follows,
  // so index and name agree: with themes blue and red and the name green, index 0 and blue are
  // chosen. Without any theme m_curTheme stays -1 and the load still succeeds.
  if (!m_themes.empty()) {
    m_curTheme = FindTheme(m_curThemeName.c_str());
    if (m_curTheme < 0) {
      m_curTheme = 0;
      m_curThemeName = m_themes[0].name;
    }
  }
  return true;
}

DM::DMCode KvResFolder::OpenPack(WPARAM wp, LPARAM) {
  LPCWSTR path = reinterpret_cast<LPCWSTR>(wp);
  wchar_t full[MAX_PATH];
  // A broken pack path is a failure, so that start-up can report it.
  if (IsEmpty(path) || !DM::GetRootFullPath(path, full, MAX_PATH)) {
    DMLOG(4, L"[respack] OpenPack: no usable pack path");
    Clear();
    return DM::DM_ECODE_FAIL;
  }
  std::wstring root = full;
  while (!root.empty() && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
  std::wstring layoutIndex = root + L"\\layout\\" + kIndexName;
  std::wstring themeList = root + L"\\themes\\" + kIndexName;
  if (!DM::CheckFileExistW(layoutIndex.c_str())) {
    DMLOG(4, L"[respack] OpenPack: %s is missing", layoutIndex.c_str());
    return DM::DM_ECODE_FAIL;
  }
  Clear();
  // Has to stand between Clear, which empties it, and ParseIndex, whose entry paths are resolved
  // against it.
  m_rootPath = root;
  ParseIndex(layoutIndex.c_str(), m_layout);  // an unreadable layout index leaves the set empty
  if (!ParseThemeList(themeList.c_str())) {
    // A pack that failed to load answers nothing, not half of itself.
    Clear();
    return DM::DM_ECODE_FAIL;
  }
  return DM::DM_ECODE_OK;
}

// Type and name must already be lower case. The pointer leads into set.items and is valid only
// until that vector changes.
const KvResFolder::Item* KvResFolder::FindInSet(const ItemSet& set, const std::wstring& type,
                                                const std::wstring& name) {
  for (const Item& item : set.items) {
    if (item.type == type && item.name == name) return &item;
  }
  return nullptr;
}

int KvResFolder::FindTheme(LPCWSTR name) const {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < m_themes.size(); ++i) {
    if (_wcsicmp(m_themes[i].name.c_str(), name) == 0) return static_cast<int>(i);
  }
  return -1;
}

// The layout and global types live in one set and ignore the theme. For other types an empty theme
// means the current one, and an unknown theme name finds nothing, even with m_bLoop set.
const KvResFolder::Item* KvResFolder::FindItem(LPCWSTR type, LPCWSTR name, LPCWSTR theme) const {
  if (type == nullptr || name == nullptr) return nullptr;
  std::wstring t = Lower(type);
  std::wstring n = Lower(name);
  if (t == L"layout" || t == L"global") return FindInSet(m_layout, t, n);
  int index = IsEmpty(theme) ? m_curTheme : FindTheme(theme);
  if (index < 0) return nullptr;
  const Item* item = FindInSet(m_themes[static_cast<size_t>(index)], t, n);
  // With m_bLoop set, an entry the chosen theme lacks is taken from the first theme in list order
  // that has it, so a theme need not be complete.
  for (size_t i = 0; item == nullptr && m_bLoop && i < m_themes.size(); ++i) {
    item = FindInSet(m_themes[i], t, n);
  }
  return item;
}

std::wstring KvResFolder::GetItemPath(LPCWSTR type, LPCWSTR name, LPCWSTR theme) const {
  const Item* item = FindItem(type, name, theme);
  return item ? item->path : std::wstring();
}

DM::DMCode KvResFolder::HasItem(LPCWSTR type, LPCWSTR name, LPCWSTR theme) {
  return FindItem(type, name, theme) ? DM::DM_ECODE_OK : DM::DM_ECODE_FAIL;
}

DM::DMCode KvResFolder::ItemSize(LPCWSTR type, LPCWSTR name, ULONG& size, LPCWSTR theme) {
  const Item* item = FindItem(type, name, theme);
  if (item == nullptr) return DM::DM_ECODE_FAIL;
  // A length of 0 counts as failure, so an empty file is treated like one that cannot be read, and
  // size keeps its old value.
  DWORD n = DM::GetFileSizeW(item->path.c_str());
  if (n == 0) return DM::DM_ECODE_FAIL;
  size = n;
  return DM::DM_ECODE_OK;
}

DM::DMCode KvResFolder::ReadItem(LPCWSTR type, LPCWSTR name, void* buf, DWORD size,
                                 LPCWSTR theme) {
  const Item* item = FindItem(type, name, theme);
  if (item == nullptr || buf == nullptr) return DM::DM_ECODE_FAIL;
  return DM::GetFileBufW(item->path.c_str(), buf, size) ? DM::DM_ECODE_OK : DM::DM_ECODE_FAIL;
}

DM::DMCode KvResFolder::AddTheme(WPARAM wp, LPARAM lp) {
  LPCWSTR path = reinterpret_cast<LPCWSTR>(wp);
  LPCWSTR name = reinterpret_cast<LPCWSTR>(lp);
  wchar_t full[MAX_PATH];
  if (IsEmpty(path) || name == nullptr || !DM::GetRootFullPath(path, full, MAX_PATH)) {
    return DM::DM_ECODE_FAIL;
  }
  // Entry paths are taken against the pack folder, so a pack must be loaded.
  if (m_rootPath.empty() || FindTheme(name) >= 0) return DM::DM_ECODE_FAIL;
  // The index is parsed into a local set first, so a failed parse leaves m_themes unchanged.
  // Appending at the end keeps m_curTheme on the same theme.
  ItemSet theme;
  theme.name = name;
  if (!ParseIndex(full, theme)) return DM::DM_ECODE_FAIL;
  m_themes.push_back(std::move(theme));
  return DM::DM_ECODE_OK;
}

DM::DMCode KvResFolder::SwitchTheme(LPCWSTR name, std::wstring* oldName) {
  if (oldName != nullptr) *oldName = m_curThemeName;
  if (name == nullptr) return DM::DM_ECODE_FAIL;
  // This shortcut needs the exact spelling, while FindTheme ignores case. With m_bOutStyle clear,
  // asking for dark when Dark is current takes the long way, finds every file unchanged and
  // reports an empty list.
  if (m_curTheme >= 0 && m_curThemeName == name && !m_bOutStyle) return DM::DM_ECODE_OK;
  int index = FindTheme(name);
  if (index < 0) return DM::DM_ECODE_FAIL;
  int previous = m_curTheme;
  m_curTheme = index;
  m_curThemeName = name;
  std::wstring changed;
  for (const Item& item : m_themes[static_cast<size_t>(index)].items) {
    // An entry is left out when the previous theme has it with the same file. m_bOutStyle turns
    // this comparison off for one switch, which then reports every entry of the new theme; the
    // flag is cleared after the loop.
    if (!m_bOutStyle && previous >= 0) {
      const Item* old = FindInSet(m_themes[static_cast<size_t>(previous)], item.type, item.name);
      if (old && _wcsicmp(old->path.c_str(), item.path.c_str()) == 0) continue;
    }
    changed += item.type + L":" + item.name + L";";
  }
  m_bOutStyle = false;
  if (SkinSink()) {
    SkinSink()(changed);
  } else {
    g_pDMApp->UpdateSkin(reinterpret_cast<WPARAM>(changed.c_str()),
                         static_cast<LPARAM>(changed.size() + 1));
  }
  return DM::DM_ECODE_OK;
}

DM::DMCode KvResFolder::SendExpandInfo(WPARAM wp, LPARAM lp) {
  if (wp == 0) return DM::DM_ECODE_OK;
  std::wstring names;
  for (const ItemSet& t : m_themes) names += t.name + L";";
  // Two bytes for each character and two for the terminator: the themes a and bc give "a;bc;", 5
  // characters, so 12 bytes. A buffer that is too small stays untouched, and the result is still
  // success.
  size_t needed = names.size() * 2 + 2;
  if (lp == 0) {
    *reinterpret_cast<UINT32*>(wp) = static_cast<UINT32>(needed);
  } else if (lp > 0 && static_cast<size_t>(lp) >= needed) {
    memcpy(reinterpret_cast<void*>(wp), names.c_str(), needed);
  }
  return DM::DM_ECODE_OK;
}

DM::DMCode KvResFolder::SetAttribute(LPCWSTR name, LPCWSTR value, bool loading) {
  if (name == nullptr) return DM::DM_ECODE_FAIL;
  bool* flag = _wcsicmp(name, L"bloop") == 0       ? &m_bLoop
               : _wcsicmp(name, L"boutstyle") == 0 ? &m_bOutStyle
               : _wcsicmp(name, L"bassert") == 0   ? &m_bAssert
                                                   : nullptr;
  bool isName = _wcsicmp(name, L"name") == 0;
  if (flag == nullptr && !isName) return IDMRes::SetAttribute(name, value, loading);
  OnAttributeStart(name, value, loading);
  bool ok = true;
  if (isName) {
    m_curThemeName = value ? value : L"";
  } else {
    // ParseBool works on a copy, so an invalid value leaves the flag as it was.
    bool parsed = *flag;
    ok = DM::DMAttributeDispatch::ParseBool(value, parsed);
    if (ok) *flag = parsed;
    else DMLOG(4, L"[respack] setting %s=\"%s\" is not valid", name, value ? value : L"");
  }
  return OnAttributeFinished(name, value, loading, ok ? DM::DM_ECODE_OK : DM::DM_ECODE_FAIL);
}

// ---- KvResMultFolder ----

void KvResMultFolder::SetBaseFolderForTesting(const std::wstring& folder) {
  BaseFolderOverride() = folder;
}

KvResMultFolder::KvResMultFolder() = default;
KvResMultFolder::~KvResMultFolder() = default;

// The pack is loaded into a new object before the lock is taken, so lookups on other threads go on
// during the disk reads and a failed load leaves m_packs unchanged.
DM::DMCode KvResMultFolder::OpenPack(WPARAM wp, LPARAM lp) {
  LPCWSTR path = reinterpret_cast<LPCWSTR>(wp);
  LPCWSTR name = reinterpret_cast<LPCWSTR>(lp);
  if (IsEmpty(path)) {
    DMLOG(4, L"[respack] OpenPack: no pack path");
    return DM::DM_ECODE_FAIL;
  }
  std::wstring full = path;
  bool absolute = (full.size() >= 2 && full[1] == L':') || full[0] == L'\\' || full[0] == L'/';
  if (!absolute) {
    const std::wstring& base = BaseFolderOverride();
    full = base.empty() ? KVBASE::QnPath::getCurrentModuleDirEx(path) : base + path;
  }
  DM::DMSmartPtrT<KvResFolder> pack;
  pack.Attach(new KvResFolder());
  pack->SetAttribute(L"bassert", L"0", false);
  if (pack->OpenPack(reinterpret_cast<WPARAM>(full.c_str()), 0) != DM::DM_ECODE_OK) {
    DMLOG(4, L"[respack] pack %s does not load", full.c_str());
    return DM::DM_ECODE_FAIL;
  }
  if (IsEmpty(name)) {
    DMLOG(4, L"[respack] pack %s has no name", full.c_str());
    return DM::DM_ECODE_FAIL;
  }
  DM::DMAutoLock guard(&m_lock);
  pack->SetPackName(name);
  for (auto& loaded : m_packs) {
    if (_wcsicmp(loaded->GetPackName().c_str(), name) != 0) continue;
    // The start-up step may run again in one process: the same folder under
    // the same name is read anew in its place. Another folder under a name
    // that is taken is refused.
    if (_wcsicmp(loaded->GetRootPath().c_str(), pack->GetRootPath().c_str()) != 0) {
      DMLOG(4, L"[respack] a pack named %s is already loaded", name);
      return DM::DM_ECODE_FAIL;
    }
    // Replacing the pointer in its slot keeps the pack's place in the search order.
    loaded = pack;
    return DM::DM_ECODE_OK;
  }
  m_packs.push_back(pack);
  return DM::DM_ECODE_OK;
}

// The lock covers only the search. The pointer returned is good while the pack stays in m_packs,
// so it must not be kept across a re-read by OpenPack or a removal by SendExpandInfo.
KvResFolder* KvResMultFolder::FindPack(LPCWSTR name) {
  if (name == nullptr) return nullptr;
  DM::DMAutoLock guard(&m_lock);
  for (const auto& pack : m_packs) {
    if (_wcsicmp(pack->GetPackName().c_str(), name) == 0) return pack.get();
  }
  return nullptr;
}

size_t KvResMultFolder::GetPackCount() {
  DM::DMAutoLock guard(&m_lock);
  return m_packs.size();
}

// Stops at the first hit, so an earlier pack hides an entry of the same name in a later one. With
// no packs loaded the answer is failure.
DM::DMCode KvResMultFolder::HasItem(LPCWSTR type, LPCWSTR name, LPCWSTR theme) {
  DM::DMAutoLock guard(&m_lock);
  DM::DMCode code = DM::DM_ECODE_FAIL;
  for (const auto& pack : m_packs) {
    code = pack->HasItem(type, name, theme);
    if (code == DM::DM_ECODE_OK) break;
  }
  return code;
}

std::string KvResMultFolder::GetLobbyBase() {
  wchar_t value[kMaxLobbyChars + 1] = L"";
  DWORD n = GetEnvironmentVariableW(kLobbyVar, value, kMaxLobbyChars + 1);
  if (n == 0) return kDefaultLobby;
  // n is the length without the terminator when the value fits, and the size needed with it when
  // it does not. An address of 256 characters gives 256; one of 257 gives 258 and becomes an empty
  // text, which the check below refuses.
  std::wstring text = n <= kMaxLobbyChars ? std::wstring(value, n) : std::wstring();
  while (!text.empty() && text.back() == L'/') text.pop_back();
  if (!IsPlainAddress(text)) {
    DMLOG(4, L"[respack] KV_LOBBY_URL is not a plain http address; using the default");
    return kDefaultLobby;
  }
  return KVBASE::w2a(text, CP_UTF8);
}

std::string KvResMultFolder::ReplaceLobby(const std::string& text, const std::string& base) {
  std::string out;
  const size_t tag_len = sizeof(kLobbyTag) - 1;
  size_t from = 0;
  for (size_t at = text.find(kLobbyTag); at != std::string::npos;
       at = text.find(kLobbyTag, from)) {
    out.append(text, from, at - from);
    out += base;
    from = at + tag_len;
  }
  out.append(text, from, std::string::npos);
  return out;
}


// Callers must hold m_lock. A pack whose read fails is passed over for the next one, and out is
// written only on success. The read has no size limit because ReadWholeItem measures the text
// after the replacement.
bool KvResMultFolder::ReadResolved(LPCWSTR type, LPCWSTR name, LPCWSTR theme, std::string& out) {
  for (const auto& pack : m_packs) {
    std::string raw;
    if (pack->ReadWholeItem(type, name, raw, ULONG_MAX, theme) != DM::DM_ECODE_OK) continue;
    out = raw.find(kLobbyTag) == std::string::npos ? raw : ReplaceLobby(raw, GetLobbyBase());
    return true;
  }
  return false;
}

DM::DMCode KvResMultFolder::ItemSize(LPCWSTR type, LPCWSTR name, ULONG& size, LPCWSTR theme) {
  DM::DMAutoLock guard(&m_lock);
  // A layout is measured after the replacement: "{lobby}/gamelist" has 16 bytes in the file and 31
  // with the default base of 22. ReadItem resolves it the same way, so a buffer of this size fits
  // unless the base or the file changes in between.
  if (type != nullptr && _wcsicmp(type, L"layout") == 0) {
    std::string text;
    if (!ReadResolved(type, name, theme, text)) return DM::DM_ECODE_FAIL;
    size = static_cast<ULONG>(text.size());
    return DM::DM_ECODE_OK;
  }
  DM::DMCode code = DM::DM_ECODE_FAIL;
  for (const auto& pack : m_packs) {
    code = pack->ItemSize(type, name, size, theme);
    if (code == DM::DM_ECODE_OK) break;
  }
  return code;
}

DM::DMCode KvResMultFolder::ReadItem(LPCWSTR type, LPCWSTR name, void* buf, DWORD size,
                                     LPCWSTR theme) {
  DM::DMAutoLock guard(&m_lock);
  if (type != nullptr && _wcsicmp(type, L"layout") == 0) {
    std::string text;
    if (buf == nullptr || !ReadResolved(type, name, theme, text) || size < text.size()) {
      return DM::DM_ECODE_FAIL;
    }
    memcpy(buf, text.data(), text.size());
    return DM::DM_ECODE_OK;
  }
  DM::DMCode code = DM::DM_ECODE_FAIL;
  for (const auto& pack : m_packs) {
    code = pack->ReadItem(type, name, buf, size, theme);
    if (code == DM::DM_ECODE_OK) break;
  }
  return code;
}

DM::DMCode KvResMultFolder::ReadWholeItem(LPCWSTR type, LPCWSTR name, std::string& out,
                                          ULONG maxSize, LPCWSTR theme) {
  DM::DMAutoLock guard(&m_lock);
  out.clear();
  if (type == nullptr || _wcsicmp(type, L"layout") != 0) {
    // The first pack that reads it whole (one open per file).
    for (const auto& pack : m_packs) {
      if (pack->ReadWholeItem(type, name, out, maxSize, theme) == DM::DM_ECODE_OK) return DM::DM_ECODE_OK;
    }
    return DM::DM_ECODE_FAIL;
  }
  if (!ReadResolved(type, name, theme, out) || out.empty()) {
    out.clear();
    return DM::DM_ECODE_FAIL;
  }
  // The limit applies to the resolved text, which can be longer than the file; a text of exactly
  // maxSize bytes passes.
  if (out.size() > maxSize) {
    DMLOG(4, L"[kvres] %s:%s is too large (%u bytes)", type, name ? name : L"",
          static_cast<unsigned>(out.size()));
    out.clear();
    return DM::DM_ECODE_FAIL;
  }
  return DM::DM_ECODE_OK;
}

DM::DMCode KvResMultFolder::AddTheme(WPARAM, LPARAM) { return DM::DM_ECODE_NOTIMPL; }

DM::DMCode KvResMultFolder::SwitchTheme(LPCWSTR, std::wstring*) { return DM::DM_ECODE_NOTIMPL; }

DM::DMCode KvResMultFolder::SendExpandInfo(WPARAM, LPARAM lp) {
  LPCWSTR name = reinterpret_cast<LPCWSTR>(lp);
  if (name == nullptr) return DM::DM_ECODE_OK;
  DM::DMAutoLock guard(&m_lock);
  for (size_t i = 0; i < m_packs.size(); ++i) {
    // OpenPack keeps names unique without regard to case, so one erase is enough, and the loop
    // stops before it would use positions that have shifted.
    if (_wcsicmp(m_packs[i]->GetPackName().c_str(), name) == 0) {
      m_packs.erase(m_packs.begin() + static_cast<long>(i));
      break;
    }
  }
  return DM::DM_ECODE_OK;
}
