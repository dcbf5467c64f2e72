#pragma once
#include <string>
#include <vector>

#include "KvExport.h"

// One remembered user.
struct KV_EXPORT LoginUserRecord {
  std::wstring uid;   // the user id ("tzuid" of the login)
  std::wstring name;  // the account name (the login's "passport")
  // The password as the login window sends it (the SHA-1 digest text of the
  // typed password). Kept only while rempsw is set: AddUser clears it
  // otherwise, and the file holds it only for such entries.
  std::wstring psw;
  // The typed password's length. Never stored: it would tell the password's
  // length to anyone who reads the file. Read back as 0.
  int pn = 0;
  bool rempsw = false;     // remember the password
  bool autologin = false;  // log in with this entry automatically
};

// The users who logged in on this machine before, newest first, kept in
// "tzgame5\\user_history.dat" under the user's application-data folder. The
// start-up loads the file once, before the login result handler is
// connected; the login window changes the list (AddUser, RemoveByUid) and
// then writes it (Save).
//
// The file is Base64 text of an XML document in the system's ANSI code
// page: a root "login_user" with one "user" element per entry and the
// attributes "uid", "name", "rempsw" ("1"/"0"), "psw" (only for an entry
// that remembers its password) and "autologin" ("1"/"0"). Characters of a
// name that the code page can't hold are written as XML character
// references, so every name reads back whole. The password is protected for
// the current Windows user with the platform's data protection, then Base64
// encoded; a "psw" that does not unprotect is refused (the entry reads back
// without a password, and a log line says so without the value), as is a
// password of an entry that does not remember one. Files of older versions
// with a "pn" attribute read as before; the value is ignored.
//
// Save writes a temporary file beside the target, flushes it and renames it
// over the target, so a crash or a full disk leaves the previous file, never
// a half-written one. That is no integrity check: a damaged file reads as
// no list (or leaves the list as it was).
//
// Failures are logged and reported to nobody. UI thread only (the start-up
// and the login window); the list has no lock.
class KV_EXPORT QnUserHistory {
 public:
  // The one list, built on first use and destroyed at process exit.
  static QnUserHistory* GetInstance();
  virtual ~QnUserHistory();

  // Reads the file and replaces the list with its entries; a missing,
  // empty or unreadable file leaves the list unchanged.
  void Load();
  // Writes the whole list; false (with a log line) when nothing was
  // written, the previous file staying as it was.
  bool Save();
  // The decoded XML text of a file: an element root makes the list its
  // "user" entries (the first child named "user" and every element after
  // it); text that does not parse, or has no root, leaves the list as it
  // was.
  void Parse(const std::wstring& text);

  int GetCount() const;
  // A copy of the entry at index (0 = newest); an empty record for an index
  // outside the list.
  LoginUserRecord GetAt(int index) const;
  // The first entry whose uid (name) equals the argument exactly: copied to
  // out, true. None: false, out untouched.
  bool FindByUid(const std::wstring& uid, LoginUserRecord& out) const;
  bool FindByName(const std::wstring& name, LoginUserRecord& out) const;
  // A login: with autologin and a uid, every other entry loses autologin;
  // the entry of the same uid goes; the record comes first. Doesn't write.
  void AddUser(LoginUserRecord record);
  // Removes the first entry of that uid. Doesn't write.
  void RemoveByUid(const std::wstring& uid);

  // The file (empty when the data folder can't name it).
  static std::wstring GetFilePath();

  // Tests: an empty list.
  void ClearForTesting() { users_.clear(); }

 private:
  QnUserHistory();
  QnUserHistory(const QnUserHistory&) = delete;
  QnUserHistory& operator=(const QnUserHistory&) = delete;

  bool FindBy(std::wstring LoginUserRecord::*field, const std::wstring& value,
              LoginUserRecord& out) const;

  std::vector<LoginUserRecord> users_;
};
