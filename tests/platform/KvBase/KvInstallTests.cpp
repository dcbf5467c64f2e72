#include "KvInstall.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "TempDataRoot.h"

namespace {

// Points the lookup at a key of this test process and removes it afterwards.
class TzInstallKey {
 public:
  TzInstallKey() : subkey_(L"Software\\KvTest\\TzInstall-" + std::to_wstring(GetCurrentProcessId())) {
    KVBASE::SetTzInstallKeyForTesting(subkey_.c_str());
  }
  ~TzInstallKey() {
    RegDeleteTreeW(HKEY_CURRENT_USER, subkey_.c_str());
    KVBASE::SetTzInstallKeyForTesting(nullptr);
  }
  bool Set(DWORD type, const std::wstring& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, subkey_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      return false;
    }
    LONG r = RegSetValueExW(key, L"InstallDir", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
  }

 private:
  std::wstring subkey_;
};

TEST(KvInstallTest, InstalledOnlyWithMarkerAndProgram) {
  kvtest::TempDataRoot root;
  TzInstallKey key;
  EXPECT_FALSE(KVBASE::IsTzInstalled());  // no key

  std::wstring dir = root.Sub(L"Tz");
  ASSERT_TRUE(kvtest::WriteFileBytes(dir + L"\\readme.txt", "x"));
  ASSERT_TRUE(key.Set(REG_SZ, dir));
  EXPECT_FALSE(KVBASE::IsTzInstalled());  // the key without the program

  ASSERT_TRUE(kvtest::WriteFileBytes(dir + L"\\tz.exe", "MZ"));
  EXPECT_TRUE(KVBASE::IsTzInstalled());
  ASSERT_TRUE(key.Set(REG_SZ, dir + L"\\"));
  EXPECT_TRUE(KVBASE::IsTzInstalled());

  // An expandable value.
  SetEnvironmentVariableW(L"KV_TZTEST_DIR", dir.c_str());
  ASSERT_TRUE(key.Set(REG_EXPAND_SZ, L"%KV_TZTEST_DIR%"));
  EXPECT_TRUE(KVBASE::IsTzInstalled());
  SetEnvironmentVariableW(L"KV_TZTEST_DIR", nullptr);

  // A value of the wrong type, or an empty one, is no marker.
  ASSERT_TRUE(key.Set(REG_MULTI_SZ, dir));
  EXPECT_FALSE(KVBASE::IsTzInstalled());
  ASSERT_TRUE(key.Set(REG_SZ, L""));
  EXPECT_FALSE(KVBASE::IsTzInstalled());
}

}  // namespace
