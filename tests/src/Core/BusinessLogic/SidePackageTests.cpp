// The side-program package update against a loopback server, with the
// package made by 7zz while the test runs and unpacked by the hall's own
// 7z code on the download service's thread.
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Bundle.h"
#include "CoreFixtures.h"
#include "DMLogDispatch.h"
#include "DMSmartPtrT.h"
#include "EventGlobal.h"
#include "HoverdeckMgr.h"
#include "KeyToolMgr.h"
#include "KvCodec.h"
#include "KvString.h"
#include "LoopbackServer.h"
#include "QnPath.h"
#include "SidePackageUpdater.h"
#include "TempDataRoot.h"
#include "TestFiles.h"
#include "TestText.h"
#include "gtest/gtest.h"

namespace {

// The Unix path of a Windows path (Wine's own conversion).
std::string UnixPath(const std::wstring& path) {
  using Fn = char*(CDECL*)(LPCWSTR);
  // Wine's kernel32 exports this function and the one of Windows does not, so on Windows the
  // result is empty and Make7z gives up. The cast goes through void* because compilers may warn
  // about a direct cast between unlike function types.
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!fn) return std::string();
  char* unix_path = fn(path.c_str());
  if (!unix_path) return std::string();
  std::string out = unix_path;
  // Wine allocates the returned string on the process heap and leaves freeing it to the caller, so
  // it is copied first.
  HeapFree(GetProcessHeap(), 0, unix_path);
  return out;
}

// Makes archive from the files of folder with 7zz (run natively through
// Wine's start of Unix programs); true once the archive is complete.
bool Make7z(const std::wstring& folder, const std::wstring& archive) {
  const std::string from = UnixPath(folder);
  const std::string to = UnixPath(archive);
  if (from.empty() || to.empty()) return false;
  // The cd makes the stored names relative to the folder, so the archive holds hoverdeck.exe and
  // res rather than the path leading to them. 7zz writes to a .part name, and the mv runs only if
  // it succeeded, so the final name never shows a half-written archive. The paths stand in single
  // quotes and must not contain one themselves.
  const std::string script = "cd '" + from + "' && " KV_7ZZ_PATH " a -bso0 -bsp0 -bse0 '" + to +
                             ".part' . && mv '" + to + ".part' '" + to + "'";
  // The double quotes hand the whole script to sh as the single argument of -c.
  std::wstring cmd = L"/bin/sh -c \"" + KVBASE::a2w(script, KVBASE::kCodePageUtf8) + L"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into its command line, so it gets the string's own buffer and not a
  // constant.
  if (!CreateProcessW(L"Z:\\bin\\sh", &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return false;
  }
  // The handle of a Unix program can't be waited for: the archive's final
  // name appears once 7zz has finished.
  if (pi.hThread) CloseHandle(pi.hThread);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  // Polls for up to 30 seconds, 600 times 50 ms. If 7zz fails the name never appears, and the
  // function answers false after the full wait.
  for (int i = 0; i < 600; ++i) {
    if (GetFileAttributesW(archive.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(50);
  }
  return false;
}

// The completion events, from whichever thread fires them.
class Finishes {
 public:
  void Listen(const char* name) { EventGlobal::connectEvent(name, this, &Finishes::OnFinish); }
  // The event registration holds this object's address, so it has to go before the object does.
  ~Finishes() { EventGlobal::removeEventIfThis(this); }
  bool OnFinish(EventSender*, Bundle& data) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The default of -1 keeps an event without a success value apart from a reported failure (0)
    // and a reported success (1).
    results_.push_back(data.getInt(L"success", -1));
    threads_.push_back(GetCurrentThreadId());
    cv_.notify_all();
    return true;
  }
  // Waits until at least n events have been recorded in total, not n further ones, so events that
  // came before the call count too. False means that the time ran out.
  bool WaitFor(size_t n, DWORD ms = 30000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return results_.size() >= n; });
  }
  // Returns a copy made under the lock, so the caller can compare it while further events arrive.
  std::vector<int> Results() {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }
  std::vector<DWORD> Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<int> results_;
  std::vector<DWORD> threads_;
};

const char kProgram[] = "MZ stand-in toolbar program";

// Gives each test its own data folder, a freshly packed archive with its digest, and a running
// server that offers the archive whole and cut short. The write helpers then set up the two XML
// files whose comparison decides about an update.
class SidePackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The event system has to run before a Finishes object connects to it. Those objects are
    // locals of the test bodies, so they are gone again when TearDown shuts it down.
    ASSERT_TRUE(EventGlobal::initEvent());
    // The package: a program and a file in a sub-folder, made by 7zz now.
    const std::wstring tree = root_.Sub(L"tree\\");
    ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((tree + L"res").c_str(), nullptr));
    ASSERT_TRUE(kvtest::WriteFileBytes(tree + L"hoverdeck.exe", kProgram));
    ASSERT_TRUE(kvtest::WriteFileBytes(tree + L"res\\skin.txt", "skin"));
    const std::wstring archive = root_.Sub(L"pkg.7z");
    ASSERT_TRUE(Make7z(tree, archive));
    archive_ = kvtest::ReadFileBytes(archive);
    // A 7z file begins with a header of 32 bytes, so anything longer has packed content behind it.
    ASSERT_GT(archive_.size(), 32u);
    md5_ = KVBASE::MD5File(archive);
    // An MD5 digest written in hex has 32 digits; any other length means that the file could not
    // be digested.
    ASSERT_EQ(md5_.size(), 32u);
    // The handlers run on the server's threads, which is why hits_ is atomic. The archive bytes
    // are complete before Start and are only read afterwards.
    server_.server().Get("/pkg.7z", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content(archive_, "application/octet-stream");
    });
    // The server goes away half way: the promised length never arrives.
    server_.server().Get("/cut.7z", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      const std::string half = archive_.substr(0, archive_.size() / 2);
      // Announces the full size, sends the first half at offset 0 and then returns false, which
      // makes httplib drop the connection. The client is left with fewer bytes than the length it
      // was told.
      res.set_content_provider(archive_.size(), "application/octet-stream",
                               [half](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) sink.write(half.data(), half.size());
                                 return false;
                               });
    });
    ASSERT_TRUE(server_.Start());
    // The folder may exist already, and that counts as success.
    ASSERT_TRUE(CreateDirectoryW(KVBASE::QnPath::getTzGameConfigPathEx().c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
  }
  void TearDown() override { EventGlobal::uninitEvent(); }

  // hoverdeck.xml with one package element per entry {sdkver, ver, file, url, md5}.
  void WriteRemote(const SidePackageSpec& spec, const std::vector<std::vector<std::wstring>>& items) {
    std::wstring xml = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root><file>";
    for (const auto& i : items) {
      xml += std::wstring(L"<") + spec.element + L" sdkver=\"" + i[0] + L"\" ver=\"" + i[1] + L"\" file=\"" + i[2] +
             L"\" url=\"" + i[3] + L"\" md5=\"" + i[4] + L"\"/>";
    }
    xml += L"</file></root>";
    ASSERT_TRUE(kvtest::WriteFileBytes(KVBASE::QnPath::getTzGameConfigPathEx(spec.remote_file), kvtest::Utf8(xml)));
  }
  // Writes the record of an installed package as the updater would find it at its next start. The
  // element name is fixed to hoverdeck, and the tests call this only with the hoverdeck package.
  void WriteLocal(const SidePackageSpec& spec, int version, int sdkver, const std::wstring& directory) {
    const std::wstring xml = L"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<root><hoverdeck version=\"" +
                             std::to_wstring(version) + L"\" sdkver=\"" + std::to_wstring(sdkver) +
                             L"\" directory=\"" + directory + L"\"/></root>";
    ASSERT_TRUE(kvtest::WriteFileBytes(LocalFile(spec), kvtest::Utf8(xml)));
  }
  static std::wstring LocalFile(const SidePackageSpec& spec) {
    return KVBASE::QnPath::getTzGameAppDataPathEx(spec.local_file);
  }
  static std::wstring Folder(const SidePackageSpec& spec, int ver) {
    return HoverdeckConfigXml::InstallFolder(spec, ver);
  }
  // Takes the text by value, so the caller's digest stays in its original case.
  std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(towupper(c));
    return text;
  }

  kvtest::TempDataRoot root_;
  kvtest::LoopbackServer server_;
  std::string archive_;
  std::wstring md5_;
  std::atomic<int> hits_{0};
};

// Each row is decided by one condition, and the log line tells which one it was, so a right answer
// for the wrong reason fails too. The row with another interface also has a newer remote version,
// 6 against 5, yet must name the interface: that condition is asked first.
TEST_F(SidePackageTest, TheUpdateRuleDecidesInItsOrder) {
  const SidePackageSpec& spec = kHoverdeckPackage;
  const std::wstring v5 = Folder(spec, 5);
  const std::wstring outside = KVBASE::QnPath::getTzGameAppDataPathEx(L"elsewhere\\");
  // Folder 5 has to exist so that the version rows get past the folder check. Folder 6 is never
  // created, which is what the deleted-folder row relies on.
  ASSERT_TRUE(KVBASE::QnDirectory::CreateAllDirectory(v5));
  ASSERT_TRUE(KVBASE::QnDirectory::CreateAllDirectory(outside));
  struct Row {
    const char* what;
    int local_version;  // -1: no local file
    int local_sdk;
    std::wstring directory;
    std::vector<std::vector<std::wstring>> remote;
    bool update;
    const wchar_t* line;
  };
  const std::wstring u = server_.UrlW("/pkg.7z");
  // In the row with two elements, version 99 is for interface 2 and must be passed over. The
  // element for interface 3 offers version 5, which is not above the local 5, so nothing is
  // downloaded.
  const std::vector<Row> rows = {
      {"no local record", -1, 0, L"", {{L"3", L"6", L"p.7z", u, L"x"}}, true, L"uLocalPackageVersion == 0"},
      {"another interface", 5, 2, v5, {{L"3", L"6", L"p.7z", u, L"x"}}, true, L"HOVERDECK_SDK_VER != uSdkVersion"},
      {"folder deleted", 6, 3, Folder(spec, 6), {{L"3", L"6", L"p.7z", u, L"x"}}, true,
       L"!QnDirectory::CheckDirectoryExist(strLocalDir.c_str())"},
      {"newer remote", 5, 3, v5, {{L"3", L"6", L"p.7z", u, L"x"}}, true, L"uRemotePackageVersion > uLocalPackageVersion"},
      {"same remote", 5, 3, v5, {{L"3", L"5", L"p.7z", u, L"x"}}, false, L"package already downloaded"},
      {"older remote", 5, 3, v5, {{L"3", L"4", L"p.7z", u, L"x"}}, false, L"package already downloaded"},
      {"second element matches", 5, 3, v5, {{L"2", L"99", L"p.7z", u, L"x"}, {L"3", L"5", L"p.7z", u, L"x"}}, false,
       L"package already downloaded"},
      {"edited folder", 5, 3, outside, {{L"3", L"5", L"p.7z", u, L"x"}}, true, L"uLocalPackageVersion == 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    coretest::LogLines lines;
    // Takes away the record of the row before, so that a row with version -1 really has none.
    DeleteFileW(LocalFile(spec).c_str());
    if (row.local_version >= 0) WriteLocal(spec, row.local_version, row.local_sdk, row.directory);
    WriteRemote(spec, row.remote);
    DM::DMSmartPtrT<HoverdeckMgr> mgr;
    mgr.Attach(new HoverdeckMgr());
    SidePackageUpdater& package = mgr->GetPackageForTesting();
    EXPECT_EQ(package.NeedUpdate(), row.update);
    EXPECT_TRUE(lines.Has(L"[hoverdeck] CheckAndDownloadPackage"));
    EXPECT_TRUE(lines.Has(std::wstring(L"[hoverdeck] ") + row.line)) << lines.All();
    // The folder exists and the record says version 5, but the path is not the one that belongs to
    // that version. The record is then treated as version 0, which forces an update.
    if (row.directory == outside) {
      EXPECT_TRUE(lines.Has(L"not its install folder")) << lines.All();
    }
    // Without an update the manager must report the package as ready at once, with no download
    // pending.
    if (!row.update) {
      mgr->CheckAndDownloadPackage();
      EXPECT_TRUE(mgr->IsPackageReady());
      EXPECT_FALSE(package.IsPending());
    }
    mgr->Uninit();
  }
}

// Runs the whole way once for each of the two packages: the remote file names version 12, the
// archive is fetched, compared with its digest and unpacked, the record is written, and only then
// is success reported. The files and the record are therefore checked straight after the event.
TEST_F(SidePackageTest, APackageIsDownloadedCheckedUnpackedAndRecorded) {
  struct Row {
    const SidePackageSpec* spec;
    const wchar_t* file;
  };
  for (const Row& row : {Row{&kHoverdeckPackage, L"hoverdeck_v12.7z"}, Row{&kKeyToolPackage, L"keytool.7z"}}) {
    SCOPED_TRACE(kvtest::Utf8(row.spec->tag));
    const SidePackageSpec& spec = *row.spec;
    Finishes finishes;
    finishes.Listen(spec.finish_event);
    // The digest in upper case: compared without case.
    WriteRemote(spec, {{std::to_wstring(spec.sdk_version), L"12", row.file, server_.UrlW("/pkg.7z"), Upper(md5_)}});
    SidePackageUpdater package(spec);
    ASSERT_TRUE(package.NeedUpdate());
    ASSERT_TRUE(package.Download());
    EXPECT_FALSE(package.Download()) << "one download at a time";
    ASSERT_TRUE(finishes.WaitFor(1));
    EXPECT_EQ(finishes.Results(), std::vector<int>{1});
    EXPECT_NE(finishes.Threads()[0], GetCurrentThreadId()) << "done on the download thread";
    // Read right after the event without further waiting, so the pending state has to be cleared
    // before the event goes out.
    EXPECT_FALSE(package.IsPending());

    const std::wstring folder = Folder(spec, 12);
    EXPECT_EQ(kvtest::ReadFileBytes(folder + L"hoverdeck.exe"), kProgram);
    // A file in a sub-folder shows that the folder structure of the archive is kept.
    EXPECT_EQ(kvtest::ReadFileBytes(folder + L"res\\skin.txt"), "skin");
    EXPECT_EQ(GetFileAttributesW((folder + row.file).c_str()), INVALID_FILE_ATTRIBUTES) << "archive gone";
    const std::string record = kvtest::ReadFileBytes(LocalFile(spec));
    EXPECT_NE(record.find("version=\"12\""), std::string::npos) << record;
    EXPECT_NE(record.find("sdkver=\"" + std::to_string(spec.sdk_version) + "\""), std::string::npos);
    EXPECT_NE(record.find("directory=\"" + kvtest::Utf8(folder) + "\""), std::string::npos) << record;
    // File names are appended to the folder directly, so the trailing backslash is part of its
    // form.
    EXPECT_EQ(folder.back(), L'\\');
    // A second updater has nothing in memory from the download, so its answer rests on the record
    // on disk.
    SidePackageUpdater again(spec);
    EXPECT_FALSE(again.NeedUpdate()) << "the record read back is current";
    EXPECT_EQ(again.Local().GetDirectory(), folder);
  }
}

// The rows fall into two groups. A missing address or a name that is more than a plain file name
// is refused before anything is fetched; a wrong digest or a broken transfer fails after the
// start. Both must give exactly one event with 0 and leave the installed version 1 in force.
TEST_F(SidePackageTest, FailuresReportFailureAndLeaveTheRecordAsItWas) {
  const SidePackageSpec& spec = kHoverdeckPackage;
  const std::wstring v1 = Folder(spec, 1);
  ASSERT_TRUE(KVBASE::QnDirectory::CreateAllDirectory(v1));
  struct Row {
    const char* what;
    std::wstring file;
    std::string path;
    std::wstring md5;
    bool starts;            // Download answers true
    bool archive_left;      // the archive stays in the install folder
    const wchar_t* line;
  };
  const std::vector<Row> rows = {
      {"bad digest", L"p.7z", "/pkg.7z", L"00112233445566778899aabbccddeeff", true, true, L"[hoverdeck] md5 fail"},
      {"empty address", L"p.7z", "", md5_, false, false, L"has no download address"},
      {"file climbs out", L"..\\..\\evil.7z", "/pkg.7z", md5_, false, false, L"is no plain file name"},
      {"file in a sub-folder", L"sub\\p.7z", "/pkg.7z", md5_, false, false, L"is no plain file name"},
      {"device name", L"CON", "/pkg.7z", md5_, false, false, L"is no plain file name"},
      {"server gone half way", L"p.7z", "/cut.7z", md5_, true, false, L"[httpfile] ret"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    coretest::LogLines lines;
    // Version 1 with the right interface and an existing folder is a valid install. The remote
    // version 13 is then the reason to update in every row, and the record has something to lose.
    WriteLocal(spec, 1, 3, v1);
    const std::string record = kvtest::ReadFileBytes(LocalFile(spec));
    const std::wstring url = row.path.empty() ? L"" : server_.UrlW(row.path);
    WriteRemote(spec, {{L"3", L"13", row.file, url, row.md5}});
    Finishes finishes;
    finishes.Listen(spec.finish_event);
    // The counter runs on through all rows, so a refusal is checked against its value before the
    // call.
    const int hits = hits_.load();
    SidePackageUpdater package(spec);
    ASSERT_TRUE(package.NeedUpdate());
    EXPECT_EQ(package.Download(), row.starts);
    // A refused download reports from within Download itself, so the result is there without
    // waiting.
    if (!row.starts) {
      EXPECT_EQ(finishes.Results(), std::vector<int>{0}) << "reported at once";
      EXPECT_EQ(hits_.load(), hits) << "nothing fetched";
    }
    ASSERT_TRUE(finishes.WaitFor(1));
    EXPECT_EQ(finishes.Results(), std::vector<int>{0});
    EXPECT_TRUE(lines.Has(row.line)) << lines.All();
    EXPECT_EQ(kvtest::ReadFileBytes(LocalFile(spec)), record) << "record unchanged";
    EXPECT_EQ(package.Local().GetVersion(), 1);
    const std::wstring folder = Folder(spec, 13);
    // With a wrong digest the archive is complete and stays where it was saved; after the broken
    // transfer no file may have the final name.
    EXPECT_EQ(GetFileAttributesW((folder + L"p.7z").c_str()) != INVALID_FILE_ATTRIBUTES, row.archive_left);
    EXPECT_EQ(GetFileAttributesW((folder + L"hoverdeck.exe").c_str()), INVALID_FILE_ATTRIBUTES) << "nothing unpacked";
    // Searching backwards from position 0 tests for a prefix, so this finds names that continue
    // after p.7z and a dot, as a leftover partial file would.
    for (const std::wstring& name : kvtest::FindNames(folder + L"*")) {
      EXPECT_NE(name.rfind(L"p.7z.", 0), 0u) << "a partial download left: " << kvtest::Utf8(name);
    }
    // Looks in the data folder for the file that the climbing name was aimed at.
    EXPECT_EQ(GetFileAttributesW(KVBASE::QnPath::getTzGameAppDataPathEx(L"evil.7z").c_str()), INVALID_FILE_ATTRIBUTES);
    package.Stop();
    // All rows use the install folder of version 13, so an archive left here would break the later
    // rows that expect none.
    if (row.archive_left) DeleteFileW((folder + L"p.7z").c_str());
  }
}

// Download, digest and unpacking all succeed here and only the last step fails. That must still
// count as a failure, because without a record the next start would know nothing of the package.
TEST_F(SidePackageTest, ARecordThatCanNotBeWrittenIsAFailure) {
  const SidePackageSpec& spec = kHoverdeckPackage;
  coretest::LogLines lines;
  // A folder where the record file goes: the save fails.
  ASSERT_TRUE(CreateDirectoryW(LocalFile(spec).c_str(), nullptr));
  WriteRemote(spec, {{L"3", L"14", L"p.7z", server_.UrlW("/pkg.7z"), md5_}});
  Finishes finishes;
  finishes.Listen(spec.finish_event);
  SidePackageUpdater package(spec);
  ASSERT_TRUE(package.NeedUpdate());
  ASSERT_TRUE(package.Download());
  ASSERT_TRUE(finishes.WaitFor(1));
  EXPECT_EQ(finishes.Results(), std::vector<int>{0});
  EXPECT_TRUE(lines.Has(L"[hoverdeck] the package record could not be written")) << lines.All();
  // The version in memory must not run ahead of the disk: it stays 0, and so the check below asks
  // for the update again.
  EXPECT_EQ(package.Local().GetVersion(), 0) << "not counted as installed";
  EXPECT_TRUE(package.NeedUpdate());
}

}  // namespace
