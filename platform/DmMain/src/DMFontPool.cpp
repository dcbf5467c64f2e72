/*
 * Turns a font description such as "face:Tahoma,size:14" into a shared HFONT. GetFont layers the
 * built-in defaults, the application's description and the caller's, replaces a face that is not
 * installed, and creates a font only when the pool has none under the resulting key. ParseFont
 * uses the same parser but stops at the LOGFONTW. Resolved faces and fonts are cached in statics,
 * each with its own mutex. Pooled handles are shared, so callers must not delete them.
 */
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "DMApp.h"
#include "DMAttributeDispatch.h"
#include "DMLogDispatch.h"
#include "DMStringUtil.h"
#include "IDMCanvas.h"
#include "KvHandle.h"
#include "TimeByKey.h"

namespace DM {

namespace {

// Faces tried when a layout names one that is not installed (layouts are
// written for Windows fonts; under Wine and on other systems the CJK face
// that is installed has another name).
const wchar_t* const kFallbackFaces[] = {L"WenQuanYi Micro Hei", L"Microsoft YaHei", L"SimSun",
                                         L"Tahoma"};

int CALLBACK OnFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM lp) {
  *reinterpret_cast<bool*>(lp) = true;
  // One match is proof enough, and returning 0 ends the enumeration.
  return 0;
}

bool FaceInstalled(const std::wstring& face) {
  // The limit includes the terminator, so a longer name would overrun lfFaceName in the copy
  // below.
  if (face.empty() || face.size() >= LF_FACESIZE) return false;
  LOGFONTW lf = {};
  lf.lfCharSet = DEFAULT_CHARSET;
  wcscpy(lf.lfFaceName, face.c_str());
  bool found = false;
  KVBASE::KvWindowDC dc(nullptr);
  EnumFontFamiliesExW(dc, &lf, OnFace, reinterpret_cast<LPARAM>(&found), 0);
  return found;
}

std::wstring ResolveFace(const std::wstring& face) {
  // Held during the enumeration too, so a name is looked up once. The answer stays for the life of
  // the process, so a font installed later is not noticed for a name already asked for.
  static std::mutex lock;
  static std::map<std::wstring, std::wstring> cache;
  std::lock_guard<std::mutex> guard(lock);
  auto it = cache.find(face);
  if (it != cache.end()) return it->second;
  std::wstring use = face;
  if (!FaceInstalled(face)) {
    use.clear();
    for (const wchar_t* f : kFallbackFaces) {
      if (FaceInstalled(f)) {
        use = f;
        break;
      }
    }
    // Used even though it was not found; GDI then picks the nearest font it has.
    if (use.empty()) use = L"Tahoma";
  }
  cache[face] = use;
  return use;
}

struct FontPool {
  std::mutex lock;
  std::map<std::wstring, HFONT> fonts;  // by normalised description
};

FontPool& Pool() {
  // Never destroyed: fonts are handed out for the life of the process.
  static FontPool* pool = new FontPool();
  return *pool;
}

// Holds just the fields ApplyDesc can change, for example "Tahoma|-14|400|0|0|0". A new
// description key that sets another field must be added here, or different fonts would share one
// handle.
std::wstring Normalise(const LOGFONTW& lf) {
  wchar_t buf[160];
  swprintf(buf, 160, L"%ls|%ld|%ld|%d|%d|%d", lf.lfFaceName, static_cast<long>(lf.lfHeight),
           static_cast<long>(lf.lfWeight), lf.lfItalic, lf.lfUnderline, lf.lfStrikeOut);
  return buf;
}

void DefaultLogFont(LOGFONTW& lf) {
  lf = LOGFONTW{};
  // A negative height asks for the character height rather than the cell height.
  lf.lfHeight = -12;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  // Grey-scale smoothing: the canvas turns the grey level into coverage,
  // which colour (ClearType) smoothing would tint.
  lf.lfQuality = ANTIALIASED_QUALITY;
  lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  wcscpy(lf.lfFaceName, L"Microsoft YaHei");
}

// Applies the parts from left to right, so a later one wins. On false, lf may be half changed, so
// callers work on a copy or reset it.
bool ApplyDesc(LPCWSTR desc, LOGFONTW& lf) {
  std::wstring text = desc ? desc : L"";
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(L',', pos);
    if (end == std::wstring::npos) end = text.size();
    std::wstring part = str::Trim(text.substr(pos, end - pos));
    pos = end + 1;
    // Empty parts are skipped, so doubled and trailing commas are accepted, and an empty
    // description succeeds without changes.
    if (part.empty()) {
      if (end >= text.size()) break;
      continue;
    }
    size_t colon = part.find(L':');
    if (colon == std::wstring::npos) return false;
    std::wstring key = str::Lower(str::Trim(part.substr(0, colon)).c_str());
    std::wstring value = str::Trim(part.substr(colon + 1));
    if (key == L"face") {
      if (value.empty() || value.size() >= LF_FACESIZE) return false;
      wcscpy(lf.lfFaceName, value.c_str());
    } else if (key == L"size") {
      int size = 0;
      if (!DMAttributeDispatch::ParseInt(value.c_str(), size) || size <= 0 || size > 500) {
        return false;
      }
      lf.lfHeight = -size;
    } else if (key == L"weight") {
      int weight = 0;
      if (!DMAttributeDispatch::ParseInt(value.c_str(), weight) || weight < 0 || weight > 1000) {
        return false;
      }
      lf.lfWeight = weight;
    } else if (key == L"bold") {
      bool b = false;
      if (!DMAttributeDispatch::ParseBool(value.c_str(), b)) return false;
      // Writes the same field as "weight", so whichever of the two comes last decides.
      lf.lfWeight = b ? FW_BOLD : FW_NORMAL;
    } else if (key == L"italic") {
      bool b = false;
      if (!DMAttributeDispatch::ParseBool(value.c_str(), b)) return false;
      lf.lfItalic = b ? 1 : 0;
    } else if (key == L"underline") {
      bool b = false;
      if (!DMAttributeDispatch::ParseBool(value.c_str(), b)) return false;
      lf.lfUnderline = b ? 1 : 0;
    } else if (key == L"strike") {
      bool b = false;
      if (!DMAttributeDispatch::ParseBool(value.c_str(), b)) return false;
      lf.lfStrikeOut = b ? 1 : 0;
    } else {
      return false;
    }
    if (end >= text.size()) break;
  }
  return true;
}

}  // namespace

bool DMRender::ParseFont(LPCWSTR desc, LOGFONTW& out) {
  // out is also the starting point: fields the description does not name keep the caller's values,
  // and a failed parse leaves all of them alone.
  LOGFONTW lf = out;
  if (str::IsEmpty(desc)) return false;
  if (!ApplyDesc(desc, lf)) return false;
  out = lf;
  return true;
}

HFONT DMRender::GetFont(LPCWSTR desc) {
  KVBASE::TimeSpanScope span("DmFont");
  LOGFONTW lf;
  DefaultLogFont(lf);
  // The application's default font first, then the description over it,
  // so "size:14" alone keeps the default face.
  std::wstring def = g_pDMApp ? g_pDMApp->GetDefaultFont() : std::wstring();
  if (!def.empty() && !ApplyDesc(def.c_str(), lf)) {
    DMLOG(3, L"[dmfont] the default font description does not parse");
    // The failed parse may have applied its first parts, so the defaults are set again.
    DefaultLogFont(lf);
  }
  if (!str::IsEmpty(desc)) {
    LOGFONTW withDesc = lf;
    if (ApplyDesc(desc, withDesc)) {
      lf = withDesc;
    } else {
      DMLOG(3, L"[dmfont] font description \"%s\" does not parse; the default font is used", desc);
    }
  }
  // Resolved before the key is built, so two missing faces with the same replacement share one
  // font.
  std::wstring face = ResolveFace(lf.lfFaceName);
  wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  lf.lfFaceName[LF_FACESIZE - 1] = 0;
  std::wstring key = Normalise(lf);
  FontPool& pool = Pool();
  std::lock_guard<std::mutex> guard(pool.lock);
  auto it = pool.fonts.find(key);
  if (it != pool.fonts.end()) return it->second;
  HFONT font = CreateFontIndirectW(&lf);
  if (!font) {
    DMLOG(4, L"[dmfont] CreateFontIndirect failed");
    // The stock font is not put into the pool, so the next request tries to create the font again.
    return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }
  pool.fonts[key] = font;
  return font;
}

}  // namespace DM
