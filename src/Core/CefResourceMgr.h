#pragma once
#include <map>
#include <string>

#include "DMBase.h"
#include "KvExport.h"

// One browser resource of "cefresource.xml", as written there.
struct CefResourceItem {
  std::wstring id;
  std::wstring path;
  std::wstring url;
  std::wstring md5;
  std::wstring filename;
  std::wstring verify_file;
  bool zip = false;  // exactly when the attribute is "1"
};

// The browser resource list "cefresource.xml" (type 137), kept by resource
// id. The list is read on first use (IsResourceReady), from the
// configuration folder's "cefresource.xml" or, when there is none, from the
// resource folder's "layout\\config\\cefresource .xml" (the shipped file's
// name has that blank). A missing or broken file leaves the list empty and
// unloaded, so the next query tries again.
//
// UI thread only.
class KV_EXPORT CefResourceMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"CefResourceMgr", 137)
 public:
  using ItemMap = std::map<std::wstring, CefResourceItem>;

  CefResourceMgr();
  ~CefResourceMgr() override;
  CefResourceMgr(const CefResourceMgr&) = delete;
  CefResourceMgr& operator=(const CefResourceMgr&) = delete;

  // Start-up and shut-down steps: the list waits for its first use, so
  // neither does anything. Both answer true.
  bool Init();
  bool Uninit();

  // Whether the list could be read; the id itself is not consulted.
  bool IsResourceReady(const std::wstring& id);
  // Loads the list when it is not loaded yet; answers whether it is.
  bool EnsureLoaded();
  // Reads the list, replacing the one held; false when no file exists, it is
  // not XML, or "root" or its "resources" is missing (the held list is then
  // left as it was).
  bool Load();

  bool IsLoaded() const { return loaded_; }
  const ItemMap& GetItems() const { return items_; }
  // The item of id; false when the list has none.
  bool GetItem(const std::wstring& id, CefResourceItem& out) const;

 private:
  bool loaded_ = false;
  ItemMap items_;
};
