/*
 * Implements a skin whose picture is a horizontal strip of equally wide states, drawn one state at
 * a time. Attributes record the source and Reload fetches its bytes. For a PNG it reads only the
 * header and parks the bytes, so decoding waits for the first Draw or GetImage; other formats are
 * decoded at once. While bytes are parked, m_image is null and the size comes from the header.
 * m_lock covers these fields; fetching happens outside it on copied values, while the delayed
 * decode runs under it.
 */
#include "DMImgListSkin.h"

#include <cstring>
#include <string>
#include <vector>

#include "DMApp.h"
#include "DMAppInternal.h"
#include "DMAttributeDispatch.h"
#include "DMFileHelper.h"
#include "DMLogDispatch.h"
#include "DMSkinDraw.h"
#include "DMStringUtil.h"

namespace DM {

namespace {

// "type:name;type:name;" contains the resource src ("type:name")?
bool ListHas(LPCWSTR list, size_t length, const std::wstring& src) {
  if (list == nullptr || src.empty()) return false;
  // The length caps the scan, so a list without a terminating null is not read past its end.
  std::wstring text(list, wcsnlen(list, length));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L';', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring item = str::Trim(text.substr(start, end - start));
    // Case is ignored and blank items are skipped: "PNG:a; png:B ;" matches a src of "PNG:b"
    // through its second item.
    if (!item.empty() && _wcsicmp(item.c_str(), src.c_str()) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The size a PNG's header gives; false for bytes that are no PNG.
bool PngSize(const std::string& bytes, SIZE& size) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 24 bytes cover the signature (8), the chunk length (4), "IHDR" (4), the width (4) and the
  // height (4), so the reads at 16 and 20 stay inside the buffer.
  if (bytes.size() < 24 || memcmp(bytes.data(), kSignature, 8) != 0 ||
      memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
    return false;
  }
  // PNG stores numbers with the high byte first: 00 00 01 2C reads as 300.
  auto be32 = [&](size_t at) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    return (static_cast<unsigned long>(p[0]) << 24) | (static_cast<unsigned long>(p[1]) << 16) |
           (static_cast<unsigned long>(p[2]) << 8) | static_cast<unsigned long>(p[3]);
  };
  const unsigned long w = be32(16);
  const unsigned long h = be32(20);
  if (w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF) return false;
  size.cx = static_cast<LONG>(w);
  size.cy = static_cast<LONG>(h);
  return true;
}

}  // namespace

DMImgListSkin::DMImgListSkin() {}
DMImgListSkin::~DMImgListSkin() {}

LPCWSTR DMImgListSkin::GetName() {
  DMAutoLock guard(m_lock);
  return m_name.c_str();
}

bool DMImgListSkin::IsValid() {
  DMAutoLock guard(m_lock);
  // Parked bytes count as valid before anyone has tried to decode them, so the answer can turn
  // false after the first Draw.
  return m_image.isValid() || !m_pending.empty();
}

// The caller holds m_lock. Parked bytes take precedence because m_image is null while they wait; 0
// means there is no picture at all.
int DMImgListSkin::WidthLocked() const {
  if (!m_pending.empty()) return m_pendingSize.cx;
  return m_image ? m_image->Width() : 0;
}

// The caller holds m_lock, so two threads cannot decode the same bytes.
void DMImgListSkin::DecodePendingLocked() {
  if (m_pending.empty()) return;
  DMSmartPtrT<DMImage> image = DMImage::LoadFromBuffer(m_pending.data(), m_pending.size());
  // The bytes go whether or not the decode worked, so a broken picture is tried and logged once
  // instead of on every Draw.
  m_pending.clear();
  m_pending.shrink_to_fit();
  // The state count is tested again on the decoded width, since until now only the header vouched
  // for it.
  if (!image || image->Width() < m_states) {
    DMLOG(4, L"[dmskin] %s: the picture of %s does not decode", m_name.c_str(),
          m_src.empty() ? m_file.c_str() : m_src.c_str());
    m_image = nullptr;
    return;
  }
  m_image = image;
}

int DMImgListSkin::GetStates() {
  DMAutoLock guard(m_lock);
  return m_states;
}

bool DMImgListSkin::GetStateSize(SIZE& size, int state) {
  DMAutoLock guard(m_lock);
  const int width = WidthLocked();
  if (width == 0 || state < 0 || state >= m_states) return false;
  // The division rounds down: 100 pixels with 3 states give 33 each, and the last column belongs
  // to no state.
  size.cx = width / m_states;
  // With nothing parked, a nonzero width proves that m_image is set.
  size.cy = m_pending.empty() ? m_image->Height() : m_pendingSize.cy;
  return true;
}

bool DMImgListSkin::Draw(HDC hdc, const RECT& dest, int state, BYTE alpha) {
  // Picture, state count and margin are copied under one lock so that they match. The local
  // reference keeps the picture alive if another thread calls Reset while this one draws.
  DMSmartPtrT<DMImage> image;
  int states;
  RECT margin;
  {
    DMAutoLock guard(m_lock);
    DecodePendingLocked();
    image = m_image;
    states = m_states;
    margin = m_margin;
  }
  if (!image || state < 0 || state >= states) return false;
  int sw = image->Width() / states;
  // In an 80 pixel strip with 4 states, sw is 20 and state 2 starts at x = 40.
  return DrawImagePart(hdc, *image, state * sw, 0, sw, image->Height(), dest, margin, alpha);
}

bool DMImgListSkin::Reset(const DMSmartPtrT<DMImage>& image, int states) {
  // Everything is checked before a field changes, so a refused picture leaves the skin as it was.
  if (!image || states < 1 || image->Width() < states) return false;
  DMAutoLock guard(m_lock);
  m_image = image;
  // Bytes left parked here would be decoded by the next Draw and replace the picture just set.
  m_pending.clear();
  m_states = states;
  return true;
}

DMCode DMImgListSkin::SetBitmap(const void* buf, size_t size, LPCWSTR type) {
  // Decoding needs no field of the skin, so it runs before the lock is taken. The current state
  // count is kept, and type serves only the log text.
  DMSmartPtrT<DMImage> image = DMImage::LoadFromBuffer(buf, size);
  if (!image) {
    DMLOG(4, L"[dmskin] %s: the %s picture does not decode", GetName(), type ? type : L"");
    return DM_ECODE_FAIL;
  }
  int states = GetStates();
  if (!Reset(image, states)) {
    DMLOG(4, L"[dmskin] %s: a picture %d wide cannot hold %d states", GetName(), image->Width(),
          states);
    return DM_ECODE_FAIL;
  }
  return DM_ECODE_OK;
}

DMSmartPtrT<DMImage> DMImgListSkin::GetImage() {
  DMAutoLock guard(m_lock);
  DecodePendingLocked();
  return m_image;
}

DMCode DMImgListSkin::Reload() {
  std::wstring src;
  std::wstring file;
  std::wstring name;
  {
    // Copies let the resource or file be read without holding m_lock, so a slow read does not
    // block drawing.
    DMAutoLock guard(m_lock);
    src = m_src;
    file = m_file;
    name = m_name;
  }
  std::string bytes;
  // A src wins over a file when both are set.
  if (!src.empty()) {
    size_t colon = src.find(L':');
    // "PNG:logo" splits into type "PNG" and name "logo"; ":logo" and "PNG:" are refused because
    // one half is empty.
    if (colon == std::wstring::npos || colon == 0 || colon + 1 == src.size()) {
      DMLOG(4, L"[dmskin] %s: src \"%s\" is not type:name", name.c_str(), src.c_str());
      return DM_ECODE_FAIL;
    }
    DMAppImpl* app = DMAppImpl::Current();
    if (app == nullptr ||
        app->GetResBuf(src.substr(0, colon).c_str(), src.substr(colon + 1).c_str(), bytes,
                       nullptr) != DM_ECODE_OK) {
      DMLOG(4, L"[dmskin] %s: resource %s is missing", name.c_str(), src.c_str());
      return DM_ECODE_FAIL;
    }
  } else if (!file.empty()) {
    wchar_t full[MAX_PATH];
    if (!GetRootFullPath(file.c_str(), full, MAX_PATH) || !CheckFileExistW(full)) {
      DMLOG(4, L"[dmskin] %s: file %s is missing", name.c_str(), file.c_str());
      return DM_ECODE_FAIL;
    }
    ReadWholeFileW(full, bytes, 64u * 1024u * 1024u);
  } else {
    return DM_ECODE_FAIL;
  }
  const wchar_t* from = src.empty() ? file.c_str() : src.c_str();
  int states = GetStates();
  SIZE size = {0, 0};
  if (PngSize(bytes, size)) {
    // Decoded on first use; the state count is checked against the header.
    if (size.cx < states) {
      DMLOG(4, L"[dmskin] %s: a picture %d wide cannot hold %d states", name.c_str(),
            static_cast<int>(size.cx), states);
      return DM_ECODE_FAIL;
    }
    // The old picture goes and the new bytes and size arrive under one lock, so a reader sees
    // either the old state or the new one, not a mix.
    DMAutoLock guard(m_lock);
    m_image = nullptr;
    m_pending = std::move(bytes);
    m_pendingSize = size;
    return DM_ECODE_OK;
  }
  DMSmartPtrT<DMImage> image =
      bytes.empty() ? DMSmartPtrT<DMImage>() : DMImage::LoadFromBuffer(bytes.data(), bytes.size());
  if (!image) {
    DMLOG(4, L"[dmskin] %s: the picture of %s does not decode", name.c_str(), from);
    return DM_ECODE_FAIL;
  }
  if (!Reset(image, states)) {
    DMLOG(4, L"[dmskin] %s: a picture %d wide cannot hold %d states", name.c_str(), image->Width(),
          states);
    return DM_ECODE_FAIL;
  }
  return DM_ECODE_OK;
}

// wp carries a pointer to the list and lp its length in characters. A skin whose src is not listed
// has nothing to do and reports success; one loaded from a file alone has an empty src and so
// never matches.
DMCode DMImgListSkin::UpdateSkin(WPARAM wp, LPARAM lp) {
  std::wstring src;
  {
    DMAutoLock guard(m_lock);
    src = m_src;
  }
  if (lp <= 0 || !ListHas(reinterpret_cast<LPCWSTR>(wp), static_cast<size_t>(lp), src))
    return DM_ECODE_OK;
  return Reload();
}

// While loading, src and file are only stored, and OnFinished fetches the picture once after the
// attributes are in. Outside loading, a change to either reloads at once.
DMCode DMImgListSkin::SetAttribute(LPCWSTR name, LPCWSTR value, bool loading) {
  if (name == nullptr) return DM_ECODE_FAIL;
  bool reload = false;
  DMCode code = DM_ECODE_OK;
  if (_wcsicmp(name, L"id") == 0 || _wcsicmp(name, L"name") == 0) {
    OnAttributeStart(name, value, loading);
    DMAutoLock guard(m_lock);
    m_name = value ? value : L"";
  } else if (_wcsicmp(name, L"src") == 0) {
    OnAttributeStart(name, value, loading);
    DMAutoLock guard(m_lock);
    m_src = value ? value : L"";
    reload = true;
  } else if (_wcsicmp(name, L"file") == 0) {
    OnAttributeStart(name, value, loading);
    DMAutoLock guard(m_lock);
    m_file = value ? value : L"";
    reload = true;
  } else if (_wcsicmp(name, L"states") == 0) {
    OnAttributeStart(name, value, loading);
    int states = 0;
    if (!DMAttributeDispatch::ParseInt(value, states) || states < 1) {
      DMLOG(4, L"[dmskin] %s: states \"%s\" is not a count", GetName(), value ? value : L"");
      code = DM_ECODE_FAIL;
    } else {
      DMAutoLock guard(m_lock);
      const int width = WidthLocked();
      // A width of 0 means no picture yet, so the count is accepted here and tested against the
      // width when one arrives.
      if (width > 0 && width < states) {
        code = DM_ECODE_FAIL;
      } else {
        m_states = states;
      }
    }
  } else if (_wcsicmp(name, L"margin") == 0) {
    OnAttributeStart(name, value, loading);
    RECT margin = {0, 0, 0, 0};
    if (!DMAttributeDispatch::ParseRect(value, margin) || margin.left < 0 || margin.top < 0 ||
        margin.right < 0 || margin.bottom < 0) {
      DMLOG(4, L"[dmskin] %s: margin \"%s\" is not l,t,r,b", GetName(), value ? value : L"");
      code = DM_ECODE_FAIL;
    } else {
      DMAutoLock guard(m_lock);
      m_margin = margin;
    }
  } else {
    return IDMSkin::SetAttribute(name, value, loading);
  }
  // The guard taken in the branch above has ended by now, so Reload fetches without the lock held.
  if (reload && !loading) code = Reload();
  return OnAttributeFinished(name, value, loading, code);
}

DMCode DMImgListSkin::OnFinished(DMXmlNode&) {
  bool hasSource;
  {
    DMAutoLock guard(m_lock);
    hasSource = !m_src.empty() || !m_file.empty();
  }
  // A skin without a source is no error: its picture can still come through Reset or SetBitmap.
  return hasSource ? Reload() : DM_ECODE_OK;
}

}  // namespace DM
