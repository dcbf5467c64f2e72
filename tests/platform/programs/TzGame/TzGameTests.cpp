#include <windows.h>

#include <string>

#include "ChildProcess.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"

namespace kvtest {
namespace {

TEST(TzGameHost, LoadsTheHallAndRunsTheLifecycleInOrder) {
  TempDataRoot root;
  ChildProcess p;
  std::wstring out = root.Sub(L"host.txt");
  ASSERT_TRUE(p.Start(BinDir() + L"TzGame.exe", L"", out, BinDir()));
  DWORD code = 99;
  ASSERT_TRUE(p.Wait(60000, &code));
  EXPECT_EQ(0u, code);
  std::string log = ReadFileBytes(out);
  size_t at = 0;
  for (const char* step : {"Korvane.dll", "InitPrepare -> true", "InitMain -> true",
                           "message loop ended (0)", "UnInitMain -> true",
                           "UnInitPrepare -> true", "exit 0"}) {
    size_t found = log.find(step, at);
    ASSERT_NE(std::string::npos, found) << "missing or out of order: " << step << "\n" << log;
    at = found;
  }
}

TEST(TzGameHost, CarriesTheIconResources) {
  HMODULE exe = LoadLibraryExW((BinDir() + L"TzGame.exe").c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, exe);
  for (int id : {101, 102}) {
    EXPECT_NE(nullptr, FindResourceW(exe, MAKEINTRESOURCEW(id), RT_GROUP_ICON)) << id;
  }
  FreeLibrary(exe);
}

}  // namespace
}  // namespace kvtest
