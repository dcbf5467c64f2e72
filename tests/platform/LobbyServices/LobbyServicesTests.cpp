/*
 * Runs the real service as a child process and checks what it does at its edges: serving files
 * from the data folder, keeping requests inside that folder, and ending when it cannot work. The
 * fixture lays out a small folder, starts the service on it and reads back the port before a test
 * sends requests. The tests on the command line start the program directly instead, because there
 * the exit code is the result: 2 for bad arguments, 1 for a port file that cannot be written.
 */
#include <windows.h>

#include <string>

#include "LobbyProcess.h"
#include "TempDataRoot.h"
#include "TestText.h"
#include "gtest/gtest.h"
#include "httplib.h"

namespace kvtest {
namespace {

// Starts LobbyServices.exe on a free port over a data folder of our own.
class LobbyServicesTest : public testing::Test {
 protected:
  // secret.txt lies next to the data folder, one level above what may be served. Both files are
  // written before the service starts.
  void SetUp() override {
    ASSERT_TRUE(WriteFileBytes(root_.Sub(L"data/conf/hello.json"), "{\"status\":200}"));
    ASSERT_TRUE(WriteFileBytes(root_.Sub(L"secret.txt"), "outside"));
    ASSERT_TRUE(proc_.Start(root_.Sub(L"data"), root_.Sub(L"port.txt"), root_.Sub(L"log.txt")))
        << proc_.Log();
    port_ = proc_.port();
  }

  // Members are destroyed in reverse order, so the process object goes before the folder it works
  // in.
  TempDataRoot root_;
  LobbyProcess proc_;
  int port_ = 0;
};

TEST_F(LobbyServicesTest, AnswersHealthAndServesTheDataFolder) {
  httplib::Client c("127.0.0.1", port_);
  auto health = c.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(200, health->status);
  EXPECT_NE(std::string::npos, health->body.find("\"status\":200"));

  auto file = c.Get("/conf/hello.json");
  ASSERT_TRUE(file);
  EXPECT_EQ(200, file->status);
  EXPECT_EQ("{\"status\":200}", file->body);
  // The content type follows from the file here, as nothing in the request asks for JSON.
  EXPECT_EQ("application/json", file->get_header_value("Content-Type"));

  EXPECT_EQ(404, c.Get("/conf/missing.json")->status);
}

TEST_F(LobbyServicesTest, RefusesPathsOutsideTheDataFolder) {
  httplib::Client c("127.0.0.1", port_);
  // The same climb in three forms: from the root, from inside a folder, and with the dots
  // percent-encoded.
  for (const char* path : {"/../secret.txt", "/conf/../../secret.txt", "/%2e%2e/secret.txt"}) {
    auto res = c.Get(path);
    ASSERT_TRUE(res) << path;
    // Any status but 200 will do; what counts is that the text of secret.txt does not come back.
    EXPECT_NE(200, res->status) << path;
    EXPECT_EQ(std::string::npos, res->body.find("outside")) << path;
  }
}

TEST(LobbyServicesArgs, RejectsBadCommandLines) {
  // A missing value, a value that is no number, one above the largest port 65535, an unknown
  // option, and a folder that does not exist.
  for (const wchar_t* args : {L"--port", L"--port abc", L"--port 70000", L"--bogus",
                              L"--data Z:\\no\\such\\folder"}) {
    ChildProcess p;
    ASSERT_TRUE(p.Start(BinDir() + L"LobbyServices.exe", args));
    DWORD code = 0;
    // A program that accepted the arguments would keep running as a service, so the wait is
    // limited to 20 seconds.
    ASSERT_TRUE(p.Wait(20000, &code)) << args;
    EXPECT_EQ(2u, code) << args;
  }
}

TEST(LobbyServicesArgs, FailsWhenThePortFileCannotBeWritten) {
  TempDataRoot root;
  ASSERT_TRUE(WriteFileBytes(root.Sub(L"data/conf/hello.json"), "{}"));
  // A folder under the very name the port file is to get, so the path exists but cannot be written
  // as a file.
  ASSERT_TRUE(CreateDirectoryW(root.Sub(L"a-folder").c_str(), nullptr));
  // Two ways to fail: the parent folder is missing, or the name is already taken by a folder.
  for (const std::wstring& port_file :
       {root.Sub(L"no\\such\\folder\\port.txt"), root.Sub(L"a-folder")}) {
    const std::wstring log = root.Sub(L"log.txt");
    ChildProcess p;
    ASSERT_TRUE(p.Start(BinDir() + L"LobbyServices.exe",
                        L"--port 0 --data \"" + root.Sub(L"data") + L"\" --port-file \"" +
                            port_file + L"\"",
                        log));
    DWORD code = 0;
    // A service that nobody can find must not keep running.
    ASSERT_TRUE(p.Wait(20000, &code)) << Utf8(port_file);
    EXPECT_EQ(1u, code) << Utf8(port_file);
    // The log must name the port file as the reason; the exit code alone does not tell what went
    // wrong.
    EXPECT_NE(std::string::npos, ReadFileBytes(log).find("port file")) << ReadFileBytes(log);
  }
}

}  // namespace
}  // namespace kvtest
