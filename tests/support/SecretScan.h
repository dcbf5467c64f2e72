#pragma once
// The secrets check of tests that log in: every file under the folders a
// test's hall wrote to (its log, its usage reports, its crash reports, the
// side programs' logs) is read whole and searched for the secrets the test
// used (passwords, digests, cookie values, tickets, tokens), raw and in the
// forms a line could carry them: URL-encoded and as UTF-16.
#include <windows.h>

#include <cctype>
#include <string>
#include <vector>

#include "TempDataRoot.h"
#include "TestFiles.h"
#include "TestText.h"

namespace kvtest {

// Every file below folder (trailing backslash), sub-folders included.
inline void CollectFiles(const std::wstring& folder, std::vector<std::wstring>& out) {
  for (const std::wstring& name : FindNames(folder + L"*", Entries::kFiles)) out.push_back(folder + name);
  for (const std::wstring& name : FindNames(folder + L"*", Entries::kFolders)) {
    CollectFiles(folder + name + L"\\", out);
  }
}

// "file: secret" for each secret found in a file under the folders or in
// the extra files; empty when none holds any. A secret is given as UTF-16.
inline std::vector<std::string> FindSecrets(const std::vector<std::wstring>& folders,
                                            const std::vector<std::wstring>& files,
                                            const std::vector<std::wstring>& secrets) {
  std::vector<std::wstring> all = files;
  for (const std::wstring& folder : folders) CollectFiles(folder, all);
  std::vector<std::string> hits;
  for (const std::wstring& file : all) {
    const std::string text = ReadFileBytes(file);
    for (const std::wstring& secret : secrets) {
      if (secret.empty()) continue;
      const std::string utf8 = Utf8(secret);
      std::string encoded;
      for (unsigned char c : utf8) {
        static const char kHex[] = "0123456789ABCDEF";
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
          encoded += static_cast<char>(c);
        } else {
          encoded += '%';
          encoded += kHex[c >> 4];
          encoded += kHex[c & 15];
        }
      }
      const std::string wide(reinterpret_cast<const char*>(secret.data()),
                             secret.size() * sizeof(wchar_t));
      if (Contains(text, utf8) || Contains(text, encoded) || Contains(text, wide)) {
        hits.push_back(Utf8(file) + ": " + utf8);
      }
    }
  }
  return hits;
}

}  // namespace kvtest
