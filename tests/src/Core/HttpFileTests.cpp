// The download wrapper against a real loopback server.
#include "HttpFile.h"
#include "HttpReqEx.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpTesting.h"
#include "HttpWrapperFixture.h"
#include "KvString.h"
#include "LoopbackServer.h"
#include "TempDataRoot.h"
#include "UiPump.h"
#include "gtest/gtest.h"

namespace {

// Records what a download reports, for the test to look at. Reports arrive on another thread than
// the test's, so the single values are atomic and the two lists are guarded by mu.
class Owner : public HttpFile::Callback {
 public:
  std::function<void(const HttpFile&)> then;
  std::atomic<int> completions{0};
  std::atomic<int> result{1};
  std::atomic<int> tag{0};
  std::atomic<DWORD> thread{0};
  std::mutex mu;
  // What GetLastProgress showed inside each OnProgress, and the URL given.
  std::vector<HttpFile::ProgressWords> seen;
  std::vector<std::string> urls;

  void OnCompleted(const HttpFile& download, int code) override {
    // These values are stored before completions is raised. A test that sees the count above zero
    // through WaitDone can therefore rely on the code, tag and thread of that report.
    result = code;
    tag = download.GetTag();
    thread = GetCurrentThreadId();
    ++completions;
    // Runs last because it may delete the download, which must not be touched after that. The
    // count is already raised by now, so WaitDone can return while this function is still running.
    if (then) then(download);
  }
  void OnProgress(const HttpFile& download, const char* url) override {
    std::lock_guard<std::mutex> lock(mu);
    // Takes a copy of the words as they stand during this report, since later reports change what
    // the download returns.
    seen.push_back(download.GetLastProgress());
    urls.push_back(url != nullptr ? url : "(null)");
  }
  // Keeps handling window messages while it waits, and gives up after ms milliseconds.
  bool WaitDone(DWORD ms = 10000) {
    return kvtest::PumpUntil([&] { return completions.load() > 0; }, ms);
  }
};

// A Callback that overrides nothing: both reports do nothing by default.
class QuietOwner : public HttpFile::Callback {};

// Makes a repeatable pattern that starts a, h, o, v, c. Since 7 and 26 share no factor, it repeats
// only every 26 bytes, so a lost or shifted block shows up: 1024 bytes, for instance, is 10 more
// than a multiple of 26.
std::string Body(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7) % 26);
  return body;
}

std::string Utf8(const std::wstring& text) { return KVBASE::w2a(text, KVBASE::kCodePageUtf8); }

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class HttpFileTest : public coretest::HttpWrapperTest {};

TEST_F(HttpFileTest, DownloadsIntoThePathAndReportsProgressThenCompletion) {
  const std::string body = Body(300 * 1024);
  server_.server().Get("/pack.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  ASSERT_TRUE(server_.Start());
  const std::wstring target = root_.Sub(L"dl/pack.bin");
  const std::string url = server_.Url("/pack.bin");

  Owner owner;
  // The constructor itself starts the transfer; there is no separate start call. The owner must be
  // ready before this line and outlive the download.
  HttpFile file(url.c_str(), Utf8(target).c_str(), &owner, 17);
  ASSERT_NE(nullptr, file.GetHttpFile());
  EXPECT_EQ(url, file.GetUrl());
  EXPECT_EQ(Utf8(target), file.GetLocalPath());
  EXPECT_EQ(17, file.GetTag());
  EXPECT_EQ(&owner, file.GetOwner());
  // Waiting for the completion also means that the file can be read below, since success is
  // reported only once the target is in place.
  ASSERT_TRUE(owner.WaitDone());

  EXPECT_EQ(HTTPFILE_OK, owner.result.load());
  EXPECT_EQ(17, owner.tag.load());
  // The completion runs on a thread of the download service, not on the one that made the download
  // and pumps messages. Owners have to guard whatever they share.
  EXPECT_NE(GetCurrentThreadId(), owner.thread.load());
  EXPECT_EQ(body, kvtest::ReadFileBytes(target));
  // Each report's words were in place before the owner heard of it; the
  // last report comes with the last byte.
  std::lock_guard<std::mutex> lock(owner.mu);
  // Checked first because back() on an empty list is undefined. The body has 307200 bytes, which
  // fits in the low word alone.
  ASSERT_FALSE(owner.seen.empty());
  for (const auto& words : owner.seen) EXPECT_GT(words[HTTPFILE_WORD_DONE_LOW], 0);
  EXPECT_EQ(static_cast<int>(body.size()), owner.seen.back()[HTTPFILE_WORD_DONE_LOW]);
  for (const std::string& u : owner.urls) EXPECT_EQ(url, u);
  EXPECT_EQ(static_cast<int>(body.size()), file.GetLastProgress()[HTTPFILE_WORD_DONE_LOW]);
}

// The server does answer, but with status 404. That counts as a network failure, and the text of
// the error page must not end up in the target file.
TEST_F(HttpFileTest, AFailureCodeReachesTheOwnerUnchanged) {
  server_.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no", "text/plain");
  });
  ASSERT_TRUE(server_.Start());
  const std::wstring target = root_.Sub(L"missing.bin");
  Owner owner;
  HttpFile file(server_.Url("/missing").c_str(), Utf8(target).c_str(), &owner, 3);
  ASSERT_TRUE(owner.WaitDone());
  EXPECT_EQ(HTTPFILE_ERR_NETWORK, owner.result.load());
  EXPECT_FALSE(Exists(target));
}

struct EmptyRow {
  const char* url;
  const char* path;
};

// If either the address or the path is null or empty, the wrapper stays blank: it has no download
// object, and even the tag 9 it was given reads back as 0.
TEST_F(HttpFileTest, WithoutAddressOrPathNothingStartsAndTheOwnerNeverHears) {
  const std::string path = Utf8(root_.Sub(L"x.bin"));
  const std::vector<EmptyRow> rows = {
      {nullptr, path.c_str()}, {"", path.c_str()}, {"http://127.0.0.1:1/x", nullptr},
      {"http://127.0.0.1:1/x", ""}, {nullptr, nullptr},
  };
  // One owner serves all the rows, so a report from any of them would raise the count checked at
  // the end.
  Owner owner;
  for (const EmptyRow& row : rows) {
    HttpFile file(row.url, row.path, &owner, 9);
    EXPECT_EQ(nullptr, file.GetHttpFile());
    EXPECT_EQ("", file.GetUrl());
    EXPECT_EQ("", file.GetLocalPath());
    EXPECT_EQ(0, file.GetTag());
    EXPECT_EQ(HttpFile::ProgressWords{}, file.GetLastProgress());
  }
  // A report would come from another thread, so it is given a little time and its messages are
  // handled before the count is checked.
  Sleep(30);
  kvtest::PumpPending();
  EXPECT_EQ(0, owner.completions.load());
}

TEST_F(HttpFileTest, AnOwnerWithDefaultReportsAndNoOwnerAtAllStillGetTheFile) {
  server_.server().Get("/small", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("small file", "text/plain");
  });
  ASSERT_TRUE(server_.Start());
  QuietOwner quiet;
  const std::wstring first = root_.Sub(L"first.txt");
  const std::wstring second = root_.Sub(L"second.txt");
  HttpFile a(server_.Url("/small").c_str(), Utf8(first).c_str(), &quiet, 1);
  HttpFile b(server_.Url("/small").c_str(), Utf8(second).c_str(), nullptr, 2);
  // Neither download has an owner that can tell the test anything, so their own finished state is
  // polled instead.
  ASSERT_TRUE(kvtest::PumpUntil(
      [&] { return a.GetHttpFile()->IsFinished() && b.GetHttpFile()->IsFinished(); }, 10000));
  EXPECT_EQ("small file", kvtest::ReadFileBytes(first));
  EXPECT_EQ("small file", kvtest::ReadFileBytes(second));
}

TEST_F(HttpFileTest, TheOwnerMayDeleteTheDownloadInsideItsCompletion) {
  server_.server().Get("/once", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("once", "text/plain");
  });
  ASSERT_TRUE(server_.Start());
  Owner owner;
  std::atomic<bool> deleted{false};
  owner.then = [&](const HttpFile& download) {
    delete &download;
    deleted = true;
  };
  // The pointer is not kept, because the completion deletes the object.
  new HttpFile(server_.Url("/once").c_str(), Utf8(root_.Sub(L"once.txt")).c_str(), &owner, 5);
  // Waits for the flag rather than the completion count, which is raised before the deletion takes
  // place.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return deleted.load(); }, 10000));
  EXPECT_EQ(HTTPFILE_OK, owner.result.load());
  EXPECT_EQ("once", kvtest::ReadFileBytes(root_.Sub(L"once.txt")));
}

// An owner frees the download (FreeDownload), then deletes the wrapper,
// after the completion or inside it. The download is freed once: the
// delete leaves alone a new download that took the freed one's address.
TEST_F(HttpFileTest, FreeDownloadFreesOnceAndTheDeleteLeavesANewDownloadAlone) {
  server_.server().Get("/small", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("small file", "text/plain");
  });
  ASSERT_TRUE(server_.Start());
  const std::string url = server_.Url("/small");
  const std::string path = Utf8(root_.Sub(L"icon.png"));
  for (bool in_completion : {false, true}) {
    SCOPED_TRACE(in_completion ? "inside the completion" : "after the completion");
    // Other downloads may be alive in the process, so the later check compares with this number
    // instead of zero.
    const int baseline = HttpFileLiveCountForTesting();
    Owner owner;
    auto* file = new HttpFile(url.c_str(), path.c_str(), &owner, 0);
    // Kept only as an address to compare with: after FreeDownload it must not be dereferenced.
    IHttpFile* freed = file->GetHttpFile();
    ASSERT_NE(nullptr, freed);
    std::atomic<bool> freed_by_owner{false};
    if (in_completion) {
      owner.then = [&](const HttpFile&) {
        file->FreeDownload();
        freed_by_owner = true;
      };
    }
    ASSERT_TRUE(owner.WaitDone());
    if (!in_completion) {
      file->FreeDownload();
      freed_by_owner = true;
    }
    // Inside the completion the flag is set after the count, so WaitDone alone does not show that
    // FreeDownload has returned.
    ASSERT_TRUE(kvtest::PumpUntil([&] { return freed_by_owner.load(); }, 15000));
    EXPECT_EQ(nullptr, file->GetHttpFile());
    // The download may be destroyed somewhat later than FreeDownload returns, above all when it is
    // freed from its own report. Its address can be used again only after that.
    ASSERT_TRUE(kvtest::PumpUntil([&] { return HttpFileLiveCountForTesting() == baseline; }, 15000));
    // The helper gets the means to make, free and count downloads, and the delete to try out. A
    // wrapper that still held the old address would free the new download found there.
    coretest::ExpectDeleteLeavesNewObjectsAlone<IHttpFile>(
        freed, [&] { return CreateHttpFile(url.c_str(), path.c_str(), nullptr); }, &FreeHttpFile,
        &HttpFileLiveCountForTesting, [&] { delete file; });
  }
}

// Four packages hang on the server; an icon asked for after them still
// arrives while they hang.
TEST_F(HttpFileTest, AnIconArrivesWhileFourPackagesStall) {
  server_.server().Get("/package.7z", [&](const httplib::Request&, httplib::Response& res) {
    gate_.Wait();
    res.set_content("package", "application/octet-stream");
  });
  server_.server().Get("/icon.png", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("icon", "image/png");
  });
  ASSERT_TRUE(server_.Start());
  Owner packages;
  // Declared after the owner, so the packages are destroyed first and cannot report to an owner
  // that is gone.
  std::vector<std::unique_ptr<HttpFile>> large;
  for (int i = 0; i < 4; ++i) {
    const std::string path = Utf8(root_.Sub(L"games\\" + std::to_wstring(i) + L".7z"));
    // The packages go into the large lane, while the icon below is made without naming a lane. The
    // two kinds must not wait for each other.
    large.push_back(std::make_unique<HttpFile>(server_.Url("/package.7z").c_str(), path.c_str(),
                                               &packages, i, HttpFile::Lane::kLarge));
  }
  // All four requests must be held in the server's handler before the icon is asked for; otherwise
  // the icon might just win the race.
  ASSERT_TRUE(gate_.WaitForWaiter(15000, 4));

  Owner icon;
  // Starts at -1 so that zero can only mean that the icon's completion ran and found no finished
  // package.
  std::atomic<int> packages_done{-1};
  icon.then = [&](const HttpFile&) {
    int done = 0;
    for (const auto& f : large) done += f->GetHttpFile()->IsFinished() ? 1 : 0;
    packages_done = done;
  };
  const std::wstring target = root_.Sub(L"icons\\game.png");
  HttpFile small(server_.Url("/icon.png").c_str(), Utf8(target).c_str(), &icon, 9);
  ASSERT_TRUE(icon.WaitDone());
  EXPECT_EQ(HTTPFILE_OK, icon.result.load());
  EXPECT_EQ(0, packages_done.load()) << "the icon came while every package hung";
  EXPECT_EQ("icon", kvtest::ReadFileBytes(target));
  // The handlers stay blocked until the gate opens, and only then can the four packages complete.
  gate_.Open();
  ASSERT_TRUE(kvtest::PumpUntil([&] { return packages.completions.load() == 4; }, 10000));
  EXPECT_EQ(HTTPFILE_OK, packages.result.load());
}

// Shut-down: deleting a download whose reply is slow stops it at once; no
// report follows and the target is never written.
TEST_F(HttpFileTest, DeletingADownloadWhileASlowReplyIsInFlightStopsIt) {
  server_.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    gate_.Wait();
    res.set_content("late", "text/plain");
  });
  ASSERT_TRUE(server_.Start());
  const std::wstring target = root_.Sub(L"slow.bin");
  Owner owner;
  auto* file = new HttpFile(server_.Url("/slow").c_str(), Utf8(target).c_str(), &owner, 4);
  // Makes sure the request has reached the server, so that the delete meets a transfer that is
  // waiting for its reply.
  ASSERT_TRUE(gate_.WaitForWaiter());

  const ULONGLONG start = GetTickCount64();
  delete file;
  // The gate is still closed here, so a delete that waited for the reply could not come back in
  // time.
  EXPECT_LT(GetTickCount64() - start, 2000u);

  gate_.Open();
  // The late reply now goes out. This pause gives a wrongly surviving transfer time to report or
  // to write the file.
  Sleep(150);
  kvtest::PumpPending();
  EXPECT_EQ(0, owner.completions.load());
  EXPECT_FALSE(Exists(target));
}

// ---- a start the service refuses ----

// The refusals a real service gives when it stops between two calls: before
// the download is made, or between its making and its start.
void StopTheService() { StopHttpFileService(true); }

// One way to have the start refused. The name becomes the last part of the test's name, so it may
// hold only letters, digits and underscores.
struct RefusalCase {
  const char* name;
  bool stop_before_create;
  bool download_object;  // GetHttpFile() after the refusal
};

class HttpFileRefusalTest : public HttpFileTest, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  void TearDown() override {
    // The hook and the stopped service belong to the whole process and would spoil later tests.
    // The hook is cleared first, so that no later download stops the restarted service again.
    HttpFile::SetBeforeStartForTesting(nullptr);
    RestartHttpFileServiceForTesting();
    HttpFileTest::TearDown();
  }
  // Makes a download of an address that would work, under the case's
  // refusal.
  HttpFile* Refused(Owner* owner, const wchar_t* file) {
    server_.server().Get("/fine", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("fine", "text/plain");
    });
    EXPECT_TRUE(server_.Start());
    // Stopping the service first leaves the wrapper without a download object. With the hook, the
    // object has been made by the time the service stops, and only its start is refused.
    if (GetParam().stop_before_create) {
      StopHttpFileService(true);
    } else {
      HttpFile::SetBeforeStartForTesting(&StopTheService);
    }
    auto* file_ =
        new HttpFile(server_.Url("/fine").c_str(), Utf8(root_.Sub(file)).c_str(), owner, 8);
    EXPECT_EQ(GetParam().download_object, file_->GetHttpFile() != nullptr);
    return file_;
  }
};

TEST_P(HttpFileRefusalTest, IsReportedOnceAsAFailureFromAnotherThread) {
  Owner owner;
  std::atomic<bool> deleted{false};
  // Like every owner: it frees the download inside its completion.
  owner.then = [&](const HttpFile& download) {
    delete &download;
    deleted = true;
  };
  Refused(&owner, L"refused.txt");
  ASSERT_TRUE(kvtest::PumpUntil([&] { return deleted.load(); }, 10000));
  EXPECT_EQ(1, owner.completions.load());
  // The server is up and the address is good, so this code comes from the refusal itself and not
  // from the network.
  EXPECT_EQ(HTTPFILE_ERR_STALLED, owner.result.load());
  EXPECT_EQ(8, owner.tag.load());
  EXPECT_NE(GetCurrentThreadId(), owner.thread.load());
  EXPECT_FALSE(Exists(root_.Sub(L"refused.txt")));
  // Leaves time for a second report, which would raise the count to 2.
  Sleep(50);
  kvtest::PumpPending();
  EXPECT_EQ(1, owner.completions.load());
}

TEST_P(HttpFileRefusalTest, DeletingTheDownloadFirstMeansNoReportAfterwards) {
  Owner owner;
  std::atomic<bool> entered{false};
  std::atomic<bool> leave{false};
  // A completion that takes its time: the delete below must wait for it.
  owner.then = [&](const HttpFile&) {
    entered = true;
    // Bounded at 1000 steps of 10 ms, about ten seconds, so that the report ends even if leave is
    // never set.
    for (int i = 0; i < 1000 && !leave; ++i) Sleep(10);
  };
  HttpFile* file = Refused(&owner, L"refused.txt");
  // The delete must meet a report that is already running, not one still to come.
  ASSERT_TRUE(kvtest::PumpUntil([&] { return entered.load(); }, 10000));
  // The delete blocks this thread, so another one has to let the report go. The 100 ms delay means
  // that leave can be true after the delete only if the delete really waited.
  std::thread release([&] {
    Sleep(100);
    leave = true;
  });
  delete file;
  // The running report was waited for; nothing comes after the delete.
  EXPECT_TRUE(leave.load());
  release.join();
  Sleep(50);
  EXPECT_EQ(1, owner.completions.load());
}

INSTANTIATE_TEST_SUITE_P(Refusals, HttpFileRefusalTest,
                         ::testing::Values(RefusalCase{"StartRefused", false, true},
                                           RefusalCase{"ServiceStoppedBeforeCreate", true, false}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return info.param.name;
                         });

}  // namespace

namespace {

// Requests and downloads draw their serial numbers from one counter: no two
// wrappers of the process share one, even when an address is reused.
TEST(HttpWrapperSerial, EveryWrapperHasANumberOfItsOwn) {
  std::vector<unsigned> serials;
  for (int i = 0; i < 3; ++i) {
    HttpReqEx* request = new HttpReqEx(nullptr, false);
    serials.push_back(request->GetSerial());
    // Deleted before the next round, so that a later wrapper may well get the same address and the
    // serial is what tells them apart.
    delete request;
    // A wrapper that has nothing to download still takes a number.
    HttpFile download(nullptr, nullptr, nullptr, 0);
    serials.push_back(download.GetSerial());
  }
  for (size_t i = 0; i < serials.size(); ++i) {
    EXPECT_NE(0u, serials[i]);
    // Each number is compared with all those before it, which covers every pair of the six.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(serials[j], serials[i]) << i << " " << j;
  }
  EXPECT_LT(serials.front(), serials.back());
}

}  // namespace
