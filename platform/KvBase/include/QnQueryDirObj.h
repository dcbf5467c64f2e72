#pragma once
// Hall instances on this machine, counted through named kernel objects.
//
// Each running hall keeps a presence marker: a named mutex
// "Local\TzGameExist-<edition>-<process id>" (createTzGameExistObj), which
// the system removes when the process ends, however it ends. Counting looks
// the names up in the session's object directory (the folder behind the
// "Local\" namespace), so any object whose name holds a keyword counts,
// whatever its type and whoever made it. Halls in other log-on sessions are
// not seen.
//
// canWork answers whether the object directory can be read here; when it
// can't, every count is 0.
//
// One object per process (instance()); its methods are callable from any
// thread.
#include <mutex>
#include <string>

#include "KvBaseDef.h"
#include "KvHandle.h"

class KVBASE_API QnQueryDirObj {
 public:
  static QnQueryDirObj* instance();

  // Whether the session's object directory can be listed.
  bool canWork();
  // How many named objects of the session have keyword in their name
  // (letter case ignored). 0 for an empty keyword, which would match all.
  unsigned int enumObjectsViaKeyword(const std::wstring& keyword);

  // The edition the marker carries. Characters other than letters, digits,
  // "_" and "." become "_"; at most 32 are kept; empty means "0". Given
  // after the marker exists, it renames the marker.
  void setOEMFlag(const std::wstring& oem_id);
  // Creates this hall's marker; true when it exists afterwards (a second
  // call keeps the first).
  bool createTzGameExistObj();
  // The number of halls whose markers exist, this one's included once it
  // has created its own.
  unsigned int existTzGameCount();
  // Whether a hall other than this process runs.
  bool isExistOtherTzGame();
  // The marker's full name; empty while there is none.
  std::wstring GetExistObjName();

  // Test seams. The prefix replaces "TzGameExist-" in the marker's name and
  // in the counts, so that tests running side by side don't see each
  // other's halls (empty restores it). ResetForTesting drops the marker and
  // the edition.
  static void SetNamePrefixForTesting(const std::wstring& prefix);
  void ResetForTesting();

 private:
  QnQueryDirObj();
  ~QnQueryDirObj();
  QnQueryDirObj(const QnQueryDirObj&) = delete;
  QnQueryDirObj& operator=(const QnQueryDirObj&) = delete;

  bool CreateMarkerLocked();

  std::mutex lock_;
  std::wstring oem_;
  std::wstring marker_name_;  // without "Local\"
  KVBASE::KvHandle marker_;   // the named mutex
};
