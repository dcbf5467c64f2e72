#pragma once
#include <string>

#include "IOutputer.h"
#include "KvExport.h"

// Writes 7z entries as folders and files under a root folder.
//
// Entry names come from a downloaded archive, so Write takes only names that
// pass the hall's one check of names from outside (IsSafeRelativeName in
// KvSafeName.h): relative, inside the root, no device, and no component that
// Windows would rename ("a." and "a " both land on "a"). A refused entry
// writes nothing, is logged with its name and makes Write answer false.
//
// A file that can't be created because another program holds it open is
// skipped with a log line and Write answers true (a running game keeps its
// own files open while its package is refreshed); any other failure to
// create or write a file answers false. Existing files are overwritten.
//
// One extraction at a time; no state besides the root.
class KV_EXPORT CDiskOutputer : public IOutputer {
 public:
  // Every "/" in root becomes "\"; a non-empty root gets a trailing "\".
  explicit CDiskOutputer(const std::wstring& root);
  ~CDiskOutputer() override = default;

  bool Write(const wchar_t* name, bool is_folder, const unsigned char* data,
             const size_t* size) override;

  const std::wstring& root() const { return root_; }

 private:
  std::wstring root_;
};
