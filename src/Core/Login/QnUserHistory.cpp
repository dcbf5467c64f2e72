/*
 * Keeps the remembered users in memory and converts the list to its file and back. Load reads the
 * bytes, undoes the Base64 and the ANSI code page and hands the text to Parse, which rebuilds the
 * records and unprotects their passwords. Save goes the opposite way, through Protect, XmlToAnsi,
 * Base64 and ReplaceFileWith. The two paths must stay mirror images: a step changed on one side
 * only makes existing files unreadable. AddUser and RemoveByUid touch memory alone, so their
 * effect is lost unless Save follows.
 */
#include "QnUserHistory.h"

#include <windows.h>
#include <dpapi.h>

#include <utility>

#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "KvCodec.h"
#include "KvFormat.h"
#include "KvHandle.h"
#include "KvString.h"
#include "QnPath.h"

namespace {

const wchar_t kFileName[] = L"tzgame5\\user_history.dat";
// The empty document that Save fills; its root name becomes the root of the file.
const char kTemplate[] = "<login_user>\n</login_user>";
// A remembered-users file of a few hundred entries is some kilobytes; a
// file far beyond that is no file of ours.
const DWORD kMaxFileBytes = 4u << 20;

// The password digest protected for the current Windows user, as Base64;
// empty when the platform refuses.
std::wstring Protect(const std::wstring& text) {
  // The size is in bytes and leaves out the terminator, so 40 characters go in as 80 bytes.
  // Unprotect relies on this when it turns the byte count back into a length. The const_cast only
  // satisfies the structure's type; the input is not written to.
  DATA_BLOB in = {static_cast<DWORD>(text.size() * sizeof(wchar_t)),
                  reinterpret_cast<BYTE*>(const_cast<wchar_t*>(text.data()))};
  DATA_BLOB out = {};
  // With CRYPTPROTECT_UI_FORBIDDEN the call fails instead of showing a prompt.
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    DMLOG(4, L"[userhistory] the password could not be protected (error %u)",
          static_cast<unsigned>(GetLastError()));
    return std::wstring();
  }
  // The platform allocates the output and leaves freeing it to the caller; hold takes it over, and
  // the bytes are copied out while it lives.
  KVBASE::KvLocalMem hold(out.pbData);
  const std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  return KVBASE::a2w(KVBASE::Base64Encode(bytes), KVBASE::kCodePageUtf8);
}

// The digest back from its stored form; false when the value is not one
// that this user's data protection made.
bool Unprotect(const std::wstring& stored, std::wstring& text) {
  std::string bytes = KVBASE::Base64Decode(KVBASE::w2a(stored, KVBASE::kCodePageUtf8));
  // Covers a value that isn't Base64 and also keeps &bytes[0] below valid.
  if (bytes.empty()) return false;
  DATA_BLOB in = {static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(&bytes[0])};
  DATA_BLOB out = {};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return false;
  }
  KVBASE::KvLocalMem hold(out.pbData);
  // The protected content was whole wchar_t units, so an odd byte count can't be a digest text.
  if (out.cbData % sizeof(wchar_t) != 0) return false;
  text.assign(reinterpret_cast<const wchar_t*>(out.pbData), out.cbData / sizeof(wchar_t));
  return true;
}

// One code point (a surrogate pair counts as one) in the ANSI code page, or
// false when the code page can't hold it as it is.
bool AnsiOf(const wchar_t* at, int count, std::string& out) {
  char buffer[16];
  BOOL used_default = FALSE;
  // WC_NO_BEST_FIT_CHARS stops the platform from substituting a similar-looking letter, and
  // used_default reports a replacement character. Either would silently change a name.
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, at, count, buffer,
                                    sizeof(buffer), nullptr, &used_default);
  if (n <= 0 || used_default) return false;
  wchar_t back[4];
  const int m = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, buffer, n, back, 4);
  // Converting back and comparing catches a mapping that succeeds but doesn't return the same
  // character. A failed conversion gives m = 0, which never equals count.
  if (m != count || std::wstring(back, m) != std::wstring(at, count)) return false;
  out.append(buffer, n);
  return true;
}

// XML text in the ANSI code page. What the code page can't hold becomes a
// character reference, so a name of any script survives the file; the text
// is markup made by the XML writer, in which a reference means the
// character itself.
std::string XmlToAnsi(const std::wstring& xml) {
  // UTF-8 holds every character, so no references are needed. AnsiOf couldn't serve here anyway:
  // WideCharToMultiByte rejects its flag and its used_default argument for UTF-8.
  if (GetACP() == CP_UTF8) return KVBASE::w2a(xml, KVBASE::kCodePageAnsi);
  std::string out;
  out.reserve(xml.size());
  for (size_t i = 0; i < xml.size();) {
    const wchar_t c = xml[i];
    // ASCII, which includes all the markup, is copied as it is; only characters beyond it need the
    // code page test.
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    int count = 1;
    unsigned code = c;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < xml.size() && xml[i + 1] >= 0xDC00 &&
        xml[i + 1] <= 0xDFFF) {
      count = 2;
      // Joins the pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600,
      // written as "&#x1F600;" if the code page lacks it.
      code = 0x10000 + ((c - 0xD800u) << 10) + (xml[i + 1] - 0xDC00u);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      code = 0xFFFD;  // half a pair stands for no character
    }
    // The FFFD test comes first because xml[i] may still be the half pair, which must not reach
    // AnsiOf.
    if (code == 0xFFFD || !AnsiOf(&xml[i], count, out)) {
      out += KVBASE::w2a(KVBASE::Format(L"&#x%X;", code), KVBASE::kCodePageUtf8);
    }
    // Steps over both halves of a pair, so the second isn't taken for a lone one.
    i += static_cast<size_t>(count);
  }
  return out;
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
  KVBASE::KvHandle file(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) {
    const DWORD error = GetLastError();
    // A missing file or folder is normal before the first Save, so it is not logged.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      DMLOG(3, L"[userhistory] the file can't be opened (error %u)", static_cast<unsigned>(error));
    }
    return false;
  }
  LARGE_INTEGER size = {};
  // Refusing an empty file also guarantees that &bytes[0] exists below.
  if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0) return false;
  if (size.QuadPart > kMaxFileBytes) {
    DMLOG(3, L"[userhistory] the file is too large (%lld bytes); not read", size.QuadPart);
    return false;
  }
  bytes.resize(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  // A short read counts as a failure. The contents of bytes are then meaningless, and the caller
  // must go by the result.
  if (!ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) ||
      read != bytes.size()) {
    DMLOG(3, L"[userhistory] the file can't be read (error %u)",
          static_cast<unsigned>(GetLastError()));
    return false;
  }
  return true;
}

// Replaces path by a file holding bytes: written to a temporary file beside
// it, flushed, then renamed over it.
bool ReplaceFileWith(const std::wstring& path, const std::string& bytes) {
  // Beside the target means on the same volume, where the move is a rename and not a copy.
  const std::wstring temp = path + L".tmp";
  {
    // CREATE_ALWAYS overwrites a temporary file left by an interrupted run. The inner block closes
    // the handle before the rename: the file is opened without sharing, so moving it while open
    // would fail.
    KVBASE::KvHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid()) {
      DMLOG(4, L"[userhistory] the file can't be created (error %u)",
            static_cast<unsigned>(GetLastError()));
      return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                              nullptr) &&
                    written == bytes.size() && FlushFileBuffers(file);
    if (!ok) {
      DMLOG(4, L"[userhistory] the file can't be written (error %u)",
            static_cast<unsigned>(GetLastError()));
      // Closed first, because the unshared open handle would make the deletion fail.
      file.Close();
      DeleteFileW(temp.c_str());
      return false;
    }
  }
  // Only here does the target change; each earlier failure returns with the old file in place.
  // MOVEFILE_WRITE_THROUGH makes the call wait until the move is on disk.
  if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DMLOG(4, L"[userhistory] the file can't be replaced (error %u)",
          static_cast<unsigned>(GetLastError()));
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

// An absent attribute comes back as null, which must not be used to build a std::wstring; it reads
// as empty text.
std::wstring Attr(const DM::DMXmlNode& node, const wchar_t* name) {
  const wchar_t* value = node.Attribute(name);
  return value ? value : L"";
}

}  // namespace

QnUserHistory* QnUserHistory::GetInstance() {
  static QnUserHistory history;
  return &history;
}

QnUserHistory::QnUserHistory() = default;
QnUserHistory::~QnUserHistory() = default;

std::wstring QnUserHistory::GetFilePath() {
  return KVBASE::QnPath::getTzUserAppDataPathEx(kFileName);
}

void QnUserHistory::Load() {
  const std::wstring path = GetFilePath();
  std::string bytes;
  if (path.empty() || !ReadWholeFile(path, bytes)) return;
  Parse(KVBASE::a2w(KVBASE::Base64Decode(bytes), KVBASE::kCodePageAnsi));
}

void QnUserHistory::Parse(const std::wstring& text) {
  // The text is wide by now, and the XML loader takes bytes, so it is encoded again as UTF-8
  // whatever code page the file used.
  const std::string utf8 = KVBASE::w2a(text, KVBASE::kCodePageUtf8);
  DM::DMXmlDocument doc;
  if (utf8.empty() || !doc.LoadFromBuffer(utf8.data(), utf8.size())) {
    DMLOG(3, L"[userhistory] the file holds no list; the remembered users stay as they were");
    return;
  }
  DM::DMXmlNode root = doc.Root();
  if (!root.IsValid()) return;
  // The old list goes only after the text has parsed and has a root, which is what keeps it intact
  // on bad input.
  users_.clear();
  int index = 0;
  for (DM::DMXmlNode user = root.FirstChild(L"user"); user.IsValid();
       user = user.NextSibling(), ++index) {
    LoginUserRecord record;
    record.uid = Attr(user, L"uid");
    record.name = Attr(user, L"name");
    // Exactly 1 switches a flag on; a missing attribute or another number reads as off.
    record.rempsw = user.AttributeInt(L"rempsw", 0) == 1;
    record.autologin = user.AttributeInt(L"autologin", 0) == 1;
    // "pn" of older files is left unread: the length is no longer kept.
    const std::wstring stored = Attr(user, L"psw");
    if (!stored.empty()) {
      std::wstring digest;
      // Tested before Unprotect, so a password that isn't to be remembered is never decrypted.
      if (!record.rempsw) {
        DMLOG(2, L"[userhistory] entry %d does not remember its password; the stored one is dropped",
              index);
      } else if (Unprotect(stored, digest)) {
        record.psw = std::move(digest);
      } else {
        // Only this user's data protection makes a valid value: anything
        // else was put there by someone else and logs nobody in.
        DMLOG(3, L"[userhistory] the password of entry %d is not in the protected form; refused",
              index);
      }
    }
    // The entry joins the list even if its password was dropped or refused, with its name and
    // flags kept. File order is list order, so newest first survives a round trip.
    users_.push_back(std::move(record));
  }
}

bool QnUserHistory::Save() {
  const std::wstring path = GetFilePath();
  if (path.empty()) return false;
  DM::DMXmlDocument doc;
  if (!doc.LoadFromBuffer(kTemplate, sizeof(kTemplate) - 1)) return false;
  DM::DMXmlNode root = doc.Root();
  for (const LoginUserRecord& record : users_) {
    DM::DMXmlNode user = root.InsertChildNode(L"user");
    user.SetAttribute(L"uid", record.uid.c_str());
    user.SetAttribute(L"name", record.name.c_str());
    user.SetAttribute(L"rempsw", record.rempsw ? L"1" : L"0");
    if (record.rempsw && !record.psw.empty()) {
      const std::wstring stored = Protect(record.psw);
      // If protection fails, the entry is written without "psw" and Save carries on; the password
      // never goes into the file in plain form.
      if (!stored.empty()) user.SetAttribute(L"psw", stored.c_str());
    }
    user.SetAttribute(L"autologin", record.autologin ? L"1" : L"0");
  }
  std::wstring xml;
  if (!root.GetXmlContent(xml) || xml.empty()) return false;
  if (!ReplaceFileWith(path, KVBASE::Base64Encode(XmlToAnsi(xml)))) return false;
  DMLOG(2, L"[userhistory] %d remembered users written", GetCount());
  return true;
}

int QnUserHistory::GetCount() const { return static_cast<int>(users_.size()); }

LoginUserRecord QnUserHistory::GetAt(int index) const {
  if (index < 0 || index >= GetCount()) return LoginUserRecord();
  return users_[static_cast<size_t>(index)];
}

// Taking the field as a member pointer lets both public searches share one loop. With duplicates
// the newest entry wins, as it comes first.
bool QnUserHistory::FindBy(std::wstring LoginUserRecord::*field, const std::wstring& value,
                           LoginUserRecord& out) const {
  for (const LoginUserRecord& record : users_) {
    if (record.*field == value) {
      out = record;
      return true;
    }
  }
  return false;
}

bool QnUserHistory::FindByUid(const std::wstring& uid, LoginUserRecord& out) const {
  return FindBy(&LoginUserRecord::uid, uid, out);
}

bool QnUserHistory::FindByName(const std::wstring& name, LoginUserRecord& out) const {
  return FindBy(&LoginUserRecord::name, name, out);
}

void QnUserHistory::AddUser(LoginUserRecord record) {
  if (!record.rempsw) record.psw.clear();
  // Keeps at most one automatic login after such a call. With A (automatic) and B in the list,
  // adding B with autologin gives B (automatic), then A without it.
  if (record.autologin && !record.uid.empty()) {
    for (LoginUserRecord& user : users_) user.autologin = false;
  }
  // Must come before the insertion, for two reasons: RemoveByUid erases the first match, which
  // would otherwise be the new record, and record.uid is no longer usable once the record has been
  // moved.
  RemoveByUid(record.uid);
  users_.insert(users_.begin(), std::move(record));
}

void QnUserHistory::RemoveByUid(const std::wstring& uid) {
  for (auto it = users_.begin(); it != users_.end(); ++it) {
    if (it->uid == uid) {
      // erase invalidates the iterator, so the loop has to end here. Parse doesn't check for
      // duplicate ids, so a second entry of the same uid from a file would remain.
      users_.erase(it);
      return;
    }
  }
}
