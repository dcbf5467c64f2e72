/*
 * Registers a picture file as an image-list skin under the prefix plus the bare file name and
 * returns that name, or an empty string when any step fails.
 */
#include "DMHelper.h"

#include "DMAppInternal.h"
#include "DMFileHelper.h"
#include "DMImgListSkin.h"
#include "DMLogDispatch.h"
#include "DMStringUtil.h"

namespace DM {

std::wstring DMHelper::RegPngSkin(LPCWSTR path, LPCWSTR prefix, int states) {
  DMAppImpl* app = DMAppImpl::Current();
  if (app == nullptr) {
    DMLOG(4, L"[dmhelper] RegPngSkin without an application object");
    return std::wstring();
  }
  if (str::IsEmpty(path) || states < 1) {
    DMLOG(4, L"[dmhelper] RegPngSkin needs a file and at least one state (%d)", states);
    return std::wstring();
  }
  std::wstring file = path;
  size_t slash = file.find_last_of(L"\\/");
  // With the prefix "x_", the path "skins\a.png" gives "a.png" here and "x_a.png" as the skin's
  // name; a path ending in a slash leaves nothing and is refused.
  std::wstring fileName = slash == std::wstring::npos ? file : file.substr(slash + 1);
  if (fileName.empty()) {
    DMLOG(4, L"[dmhelper] RegPngSkin: %s names no file", path);
    return std::wstring();
  }
  wchar_t full[MAX_PATH];
  if (!GetRootFullPath(path, full, MAX_PATH) || !CheckFileExistW(full)) {
    DMLOG(4, L"[dmhelper] RegPngSkin: %s is missing", path);
    return std::wstring();
  }
  DMSmartPtrT<DMImage> image = DMImage::LoadFromFile(full);
  if (!image) {
    DMLOG(4, L"[dmhelper] RegPngSkin: %s does not decode", path);
    return std::wstring();
  }
  // Each state needs at least one pixel column. This is the same test Reset makes, so the Reset
  // calls below cannot refuse the picture and their results go unread.
  if (image->Width() < states) {
    DMLOG(4, L"[dmhelper] RegPngSkin: %s (%d wide) cannot hold %d states", path, image->Width(),
          states);
    return std::wstring();
  }
  std::wstring name = (prefix ? prefix : L"") + fileName;

  // Registering the same file again reloads the picture in place, so every
  // holder of the skin shows the new one.
  DMSmartPtrT<IDMSkin> existing = app->GetSkinIn(L"", name.c_str());
  if (existing && existing->IsClass(DMImgListSkin::GetClassName())) {
    static_cast<DMImgListSkin*>(existing.get())->Reset(image, states);
    return name;
  }
  DMSmartPtrT<DMImgListSkin> skin;
  skin.Attach(new (std::nothrow) DMImgListSkin());
  if (!skin) return std::wstring();
  // Passing true for loading only records the attributes. With false, setting "file" would run
  // Reload and fetch the picture a second time.
  skin->SetAttribute(L"id", name.c_str(), true);
  skin->SetAttribute(L"file", full, true);
  skin->Reset(image, states);
  if (app->AddSkinObj(skin, L"") != DM_ECODE_OK) return std::wstring();
  return name;
}

}  // namespace DM
