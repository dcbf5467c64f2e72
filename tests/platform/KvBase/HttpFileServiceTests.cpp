// The download service against a real loopback server.
#include "LoopbackServer.h"
#include "HttpTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HttpFileService.h"
#include "HttpTesting.h"
#include "TempDataRoot.h"
#include "TestFiles.h"

namespace {

using httptest::WaitFor;

// Keeps what the service reports so that a test can wait for it and check it afterwards. The
// counters are atomic and the progress list has its own lock, because reports may come on another
// thread than the one that waits. The two hooks let a test act inside a report, for example to
// free the file there.
class Listener : public IHttpFileCallback {
 public:
  std::function<void(int)> on_completed;
  std::function<void(const int*)> on_progress;
  std::atomic<int> completions{0};
  // Starts at 1, which is not the success code (0, as the polling test shows), so a report that
  // never came can't pass for HTTPFILE_OK.
  std::atomic<int> result{1};
  std::atomic<int> progress_calls{0};
  std::mutex mu;
  std::vector<std::vector<int>> progress;

  void OnCompleted(int code) override {
    // The result is stored before the count goes up: WaitDone watches the count, and tests read
    // the result as soon as it returns.
    result = code;
    ++completions;
    if (on_completed) on_completed(code);
  }
  void OnProgress(const int* words) override {
    {
      std::lock_guard<std::mutex> lock(mu);
      // Copies the words, so they can be examined after the report has returned.
      progress.emplace_back(words, words + HTTPFILE_WORD_COUNT);
    }
    ++progress_calls;
    // Called with mu released, so a hook that frees the file can't block while holding the lock.
    if (on_progress) on_progress(words);
  }
  bool WaitDone(DWORD ms = 10000) {
    return WaitFor([&] { return completions.load() > 0; }, ms);
  }
};

// 32 MiB, made on first use (only the tests that download it pay for it).
const std::string& Big() {
  // A function-local static is built once even when several threads arrive together, so the
  // server's handlers and the test share the same bytes: what is sent is also what the stored file
  // is compared with.
  static const std::string big = httptest::PseudoRandomBytes(32u << 20, 11);
  return big;
}

// Cuts each wide character down to one char, which is right only for ASCII. The test with accented
// names converts with WideCharToMultiByte instead.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Where /slowdown and /faststall stop being fast: after 1,048,576 bytes.
constexpr size_t kFastBytes = 1u << 20;
// The full length of /slowdown, /faststall and /chunked. It must not exceed Big(), and it must
// stay a multiple of 256 KiB, because /chunked sends whole pieces of that size (eight of them) and
// checks the end only between pieces.
constexpr size_t kSlowdownBytes = 2u << 20;

// Joins two status words into one 64-bit count, the low half at w[low] and the high half right
// after it. Both go through unsigned first: a low half of 0x80000000 is negative as an int and
// would otherwise spread its sign over the high half. With a high half of 1 it gives
// 6,442,450,944.
long long Words64(const int* w, int low) {
  return static_cast<long long>((static_cast<unsigned long long>(static_cast<unsigned int>(w[low + 1])) << 32) |
                                static_cast<unsigned int>(w[low]));
}

// Files in folder (no subfolders), for spotting leftover temporary files.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
  // The pattern is the folder with a star added, so folder must end in a separator; without one it
  // would match names beside the folder instead of those in it.
  return kvtest::FindNames(folder + L"*", kvtest::Entries::kFiles);
}

// Gives each test its own data folder, server and gate. Handlers that must hang wait at the gate,
// which also counts them, so a test can tell that a transfer has reached the middle of its body
// before it goes on.
class HttpFileServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Short, so that tests of silence end quickly. Tests that need another time set it on their
    // own file with SetStallTimeout.
    SetHttpFileStallTimeoutForTesting(400);
    auto& s = server_.server();
    // WinHTTP keeps idle connections; one request per connection lets the
    // server stop at once instead of waiting out its keep-alive time.
    s.set_keep_alive_max_count(1);
    s.Get("/file", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("new content", "application/octet-stream");
    });
    // The digits in the path become the reply's status, so /status/404 answers 404. The reply has
    // a body too, which would end up in the target if the status were ignored.
    s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("error page", "text/plain");
    });
    s.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/file");
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      // The provider is called again and again with the offset reached and the length still owed;
      // returning true asks for the next call. At 256 KiB a call the 32 MiB go out in 128 pieces.
      res.set_content_provider(Big().size(), "application/octet-stream",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 size_t n = std::min<size_t>(length, 256 * 1024);
                                 sink.write(Big().data() + offset, n);
                                 return true;
                               });
    });
    // Sends the first kilobyte of what it announces, then nothing.
    s.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100000, "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) {
                                   std::string chunk(1000, 'x');
                                   sink.write(chunk.data(), chunk.size());
                                   return true;
                                 }
                                 // Reached at offset 1000. The connection stays open and silent
                                 // until the gate opens; returning false then ends the reply with
                                 // 99,000 bytes still owed.
                                 gate_.Wait();
                                 return false;
                               });
    });
    // 1 MiB at once, then a trickle of 64 bytes every 50 ms for a second
    // and a half (three times the test's stall time, with no gap near it),
    // then the rest at once.
    s.Get("/slowdown", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kSlowdownBytes, "application/octet-stream",
                               [](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // 1,048,576 + 1,920 = 1,050,496. Thirty steps of 64 bytes at 50
                                 // ms each make the second and a half.
                                 const size_t trickle_end = kFastBytes + 30 * 64;
                                 size_t n = std::min<size_t>(length, 256 * 1024);
                                 if (offset < kFastBytes) {
                                   // Ends the fast part exactly at kFastBytes, so that the trickle
                                   // starts there and not somewhere inside a large piece.
                                   n = std::min(n, kFastBytes - offset);
                                 } else if (offset < trickle_end) {
                                   Sleep(50);
                                   n = std::min<size_t>(n, 64);
                                 }
                                 sink.write(Big().data() + offset, n);
                                 return true;
                               });
    });
    // 2 MiB in chunks, no length announced.
    s.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [](size_t offset, httplib::DataSink& sink) {
                                         // The offset counts what was sent so far. With no length
                                         // announced, done() is what tells the client that the
                                         // body is complete.
                                         if (offset >= kSlowdownBytes) {
                                           sink.done();
                                           return true;
                                         }
                                         sink.write(Big().data() + offset, 256 * 1024);
                                         return true;
                                       });
    });
    // 1 MiB at once, then nothing.
    s.Get("/faststall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(kSlowdownBytes, "application/octet-stream",
                               [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (offset < kFastBytes) {
                                   // The third bound stops the pieces at exactly 1 MiB; from there
                                   // on the handler waits at the gate with the other half still
                                   // owed.
                                   sink.write(Big().data() + offset,
                                              std::min<size_t>({length, 256 * 1024, kFastBytes - offset}));
                                   return true;
                                 }
                                 gate_.Wait();
                                 return false;
                               });
    });
    // Announces more than it sends, then closes.
    s.Get("/short", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100000, "application/octet-stream",
                               [](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The second call comes at offset 1000 and gives up, so the
                                 // client sees the connection end 99,000 bytes early, without a
                                 // silence before it.
                                 if (offset != 0) return false;
                                 std::string chunk(1000, 'y');
                                 sink.write(chunk.data(), chunk.size());
                                 return true;
                               });
    });
    ASSERT_TRUE(server_.Start());
    // TearDown compares against this count, so files alive before the test are not blamed on it.
    baseline_live_ = HttpFileLiveCountForTesting();
  }

  // The order matters. The gate opens first, so that no handler is still parked there when the
  // server is told to stop. The service is restarted after that, so the next test finds one that
  // takes downloads.
  void TearDown() override {
    gate_.Open();
    server_.Stop();
    RestartHttpFileServiceForTesting();
    SetHttpFileStallTimeoutForTesting(0);
    // A file that a test created but did not free shows up here, so each test has to free what it
    // made, also after a failure or a stop.
    EXPECT_EQ(baseline_live_, HttpFileLiveCountForTesting());
    // Waited for and not compared once, because an exchange may wind down a little after its file
    // was freed.
    EXPECT_TRUE(WaitFor([] { return HttpLiveExchangesForTesting() == 0; }, 15000));
  }

  // Creates a file and starts it; the caller frees it and keeps the listener alive until then. The
  // checks are EXPECT and not ASSERT because the ASSERT macros return without a value, which a
  // function returning a pointer can't do.
  IHttpFile* Download(const std::string& path, const std::wstring& target, Listener* listener) {
    IHttpFile* file = CreateHttpFile(server_.Url(path).c_str(), Narrow(target).c_str(), listener);
    EXPECT_NE(nullptr, file);
    if (file) {
      EXPECT_EQ(1, file->Start(0));
    }
    return file;
  }

  kvtest::TempDataRoot root_;
  kvtest::LoopbackServer server_;
  // Destroyed before server_, since members go in reverse order, while the handlers reach it
  // through this. The server must therefore be stopped in TearDown and not left to its destructor.
  httptest::Gate gate_;
  int baseline_live_ = 0;
};

TEST_F(HttpFileServiceTest, LargeDownloadArrivesWholeInANewFolder) {
  // Made before the transfer: making it inside the server's handler could
  // outlast the short stall time under load.
  ASSERT_EQ(32u << 20, Big().size());
  httptest::LogCapture log;
  const std::wstring folder = root_.Sub(L"a/b/c/");
  const std::wstring target = folder + L"package.bin";
  Listener listener;
  IHttpFile* file = Download("/big", target, &listener);
  ASSERT_TRUE(listener.WaitDone(60000));
  EXPECT_EQ(HTTPFILE_OK, listener.result.load());
  EXPECT_TRUE(file->IsFinished());

  const std::string stored = kvtest::ReadFileBytes(target);
  EXPECT_EQ(Big().size(), stored.size());
  // Compares digests, so a mismatch prints two short strings and not 32 MiB of bytes. The size
  // check before it tells a cut file from a damaged one.
  EXPECT_EQ(httptest::Md5Hex(Big()), httptest::Md5Hex(stored));
  EXPECT_EQ(std::vector<std::wstring>{L"package.bin"}, FilesIn(folder)) << "no temporary file is left";

  int words[HTTPFILE_WORD_COUNT];
  file->GetStatus(words);
  EXPECT_EQ(HTTPFILE_STATE_DONE, words[HTTPFILE_WORD_STATE]);
  EXPECT_EQ(HTTPFILE_OK, words[HTTPFILE_WORD_ERROR]);
  EXPECT_EQ(static_cast<long long>(Big().size()), Words64(words, HTTPFILE_WORD_DONE_LOW));
  EXPECT_EQ(static_cast<long long>(Big().size()), Words64(words, HTTPFILE_WORD_TOTAL_LOW));
  EXPECT_EQ(100, words[HTTPFILE_WORD_PERCENT]);
  EXPECT_EQ(200, words[HTTPFILE_WORD_HTTP_STATUS]);

  // Progress: bytes only grow, the total is known, the last report has all of it.
  ASSERT_GT(listener.progress_calls.load(), 0);
  // The list is read under the same lock that OnProgress writes it with.
  std::lock_guard<std::mutex> lock(listener.mu);
  long long previous = 0;
  for (const auto& p : listener.progress) {
    long long done = Words64(p.data(), HTTPFILE_WORD_DONE_LOW);
    // Equal is allowed: two reports may carry the same count, but none may go back.
    EXPECT_GE(done, previous);
    previous = done;
    // Every report must already know the total, because /big announces its length before the body.
    EXPECT_EQ(static_cast<long long>(Big().size()), Words64(p.data(), HTTPFILE_WORD_TOTAL_LOW));
  }
  EXPECT_EQ(static_cast<long long>(Big().size()), previous);
  EXPECT_EQ(100, listener.progress.back()[HTTPFILE_WORD_PERCENT]);
  FreeHttpFile(file);

  // A body that flows fast is read in large pieces, not in what WinHTTP
  // says it holds each time (8 KiB under Wine).
  unsigned reads = 0, largest = 0;
  // Tells of the most recent exchange, so it has to be asked before another transfer runs.
  HttpLastExchangeReadsForTesting(&reads, &largest);
  EXPECT_GT(largest, 64u * 1024);
  // 33,554,432 / 65,536 = 512. Fewer reads than that mean more than 64 KiB a read on average, so
  // one lucky large read isn't enough to pass.
  EXPECT_LT(reads, (32u << 20) / (64 * 1024));

  EXPECT_TRUE(log.Has(2, L"[httpfile] begin")) << log.all();
  EXPECT_TRUE(log.Has(2, L"[httpfile] done")) << log.all();
}

// In a chunked body WinHTTP may hold more than it says, so a read ahead
// could wait inside the call: such a body reads what is there.
TEST_F(HttpFileServiceTest, AChunkedBodyArrivesWholeWithoutReadingAhead) {
  ASSERT_EQ(32u << 20, Big().size());  // made before the transfer
  const std::wstring target = root_.Sub(L"chunked.bin");
  Listener listener;
  IHttpFile* file = Download("/chunked", target, &listener);
  ASSERT_TRUE(listener.WaitDone(60000));
  EXPECT_EQ(HTTPFILE_OK, listener.result.load());
  // Only the first 2 MiB of Big() are sent, so the comparison takes the same part.
  EXPECT_EQ(httptest::Md5Hex(Big().substr(0, kSlowdownBytes)), httptest::Md5Hex(kvtest::ReadFileBytes(target)));
  FreeHttpFile(file);
  unsigned reads = 0, largest = 0;
  HttpLastExchangeReadsForTesting(&reads, &largest);
  EXPECT_LE(largest, 64u * 1024);
  // The counterpart of the limit above: 2,097,152 bytes in reads of at most 65,536 need at least
  // 32 of them.
  EXPECT_GE(reads, static_cast<unsigned>(kSlowdownBytes / (64 * 1024)));
}

// The stored bytes must be those of /file, which shows that the reply at the end of the redirect
// is what gets saved and not the 302 itself.
TEST_F(HttpFileServiceTest, RedirectsAreFollowed) {
  const std::wstring target = root_.Sub(L"moved.bin");
  Listener listener;
  IHttpFile* file = Download("/moved", target, &listener);
  ASSERT_TRUE(listener.WaitDone());
  EXPECT_EQ(HTTPFILE_OK, listener.result.load());
  EXPECT_EQ("new content", kvtest::ReadFileBytes(target));
  FreeHttpFile(file);
}

TEST_F(HttpFileServiceTest, FailuresGiveTheirCodeAndLeaveTheTargetAlone) {
  // An existing file to sit in the way of "can't be written".
  ASSERT_TRUE(kvtest::WriteFileBytes(root_.Sub(L"blocker"), "x"));
  ASSERT_TRUE(CreateDirectoryW(root_.Sub(L"adir").c_str(), nullptr));
  // Aims at a port taken from FreePort, where no server of this test listens.
  const std::string refused = "http://127.0.0.1:" + std::to_string(httptest::FreePort()) + "/file";
  struct Case {
    const char* name;
    std::string url;
    std::wstring target;
    int code;
  };
  // A bad status, an unreachable server, a broken URL and a short body all give the network code;
  // silence and an unusable target have codes of their own. The malformed URL still yields a file
  // and is reported through the callback, whereas an empty URL yields no file at all.
  const Case cases[] = {
      {"404", server_.Url("/status/404"), root_.Sub(L"f1.bin"), HTTPFILE_ERR_NETWORK},
      {"500", server_.Url("/status/500"), root_.Sub(L"f2.bin"), HTTPFILE_ERR_NETWORK},
      {"refused", refused, root_.Sub(L"f3.bin"), HTTPFILE_ERR_NETWORK},
      {"malformed url", "http://", root_.Sub(L"f4.bin"), HTTPFILE_ERR_NETWORK},
      {"body cut short", server_.Url("/short"), root_.Sub(L"f5.bin"), HTTPFILE_ERR_NETWORK},
      {"stalled", server_.Url("/stall"), root_.Sub(L"f6.bin"), HTTPFILE_ERR_STALLED},
      {"folder under a file", server_.Url("/file"), root_.Sub(L"blocker/sub/f7.bin"), HTTPFILE_ERR_FILE},
      {"target is a folder", server_.Url("/file"), root_.Sub(L"adir"), HTTPFILE_ERR_FILE},
      {"path names no file", server_.Url("/file"), root_.Sub(L"sub/"), HTTPFILE_ERR_FILE},
  };
  httptest::LogCapture log;
  for (const Case& c : cases) {
    // In the file-error cases the target can't be a plain file, so there is no earlier content to
    // plant or to compare.
    const bool keep = c.code != HTTPFILE_ERR_FILE;
    if (keep) {
      // Planted so that a failed download which touched its target would show.
      ASSERT_TRUE(kvtest::WriteFileBytes(c.target, "previous"));
    }
    Listener listener;
    IHttpFile* file = CreateHttpFile(c.url.c_str(), Narrow(c.target).c_str(), &listener);
    ASSERT_NE(nullptr, file) << c.name;
    file->Start(0);
    ASSERT_TRUE(listener.WaitDone()) << c.name;
    EXPECT_EQ(c.code, listener.result.load()) << c.name;
    int words[HTTPFILE_WORD_COUNT];
    file->GetStatus(words);
    // An owner that polls must learn the same code as one that listens.
    EXPECT_EQ(c.code, words[HTTPFILE_WORD_ERROR]) << c.name;
    EXPECT_EQ(HTTPFILE_STATE_FAILED, words[HTTPFILE_WORD_STATE]) << c.name;
    EXPECT_TRUE(file->IsFinished()) << c.name;
    if (keep) {
      EXPECT_EQ("previous", kvtest::ReadFileBytes(c.target)) << c.name;
    }
    FreeHttpFile(file);
  }
  EXPECT_TRUE(log.Has(4, L"[httpfile] failed")) << log.all();
  // Nothing but what the test put there.
  std::vector<std::wstring> left = FilesIn(root_.path());
  // Planted targets and the blocker are meant to remain, so the check looks for the mark of a
  // temporary file in the names and not for an empty folder.
  for (const std::wstring& name : left) EXPECT_EQ(std::wstring::npos, name.find(L".kvpart")) << Narrow(name);
}

TEST_F(HttpFileServiceTest, StallIsDetectedAtTheSetTime) {
  Listener listener;
  IHttpFile* file = CreateHttpFile(server_.Url("/stall").c_str(), Narrow(root_.Sub(L"s.bin")).c_str(), &listener);
  ASSERT_NE(nullptr, file);
  // Overrides the 400 ms of the fixture for this file. It is set after creation, when the transfer
  // may already be running, and must count all the same.
  file->SetStallTimeout(250);
  const ULONGLONG begin = GetTickCount64();
  file->Start(0);
  ASSERT_TRUE(listener.WaitDone());
  const ULONGLONG elapsed = GetTickCount64() - begin;
  EXPECT_EQ(HTTPFILE_ERR_STALLED, listener.result.load());
  // The lower bound sits below 250 because the clock starts after the file was created and its
  // ticks are coarse. The upper bound leaves room for a busy machine.
  EXPECT_GE(elapsed, 200u);
  EXPECT_LT(elapsed, 2000u);
  int words[HTTPFILE_WORD_COUNT];
  file->GetStatus(words);
  // The counts survive the failure: the 1,000 bytes that came, out of the 100,000 announced.
  EXPECT_EQ(1000, Words64(words, HTTPFILE_WORD_DONE_LOW));
  EXPECT_EQ(100000, Words64(words, HTTPFILE_WORD_TOTAL_LOW));
  FreeHttpFile(file);
  EXPECT_EQ(std::vector<std::wstring>{}, FilesIn(root_.path()));
}

// A read larger than what has arrived waits for its bytes: bytes that
// trickle in meanwhile are progress, silence is a stall.
TEST_F(HttpFileServiceTest, AFastBodyThatSlowsDownIsNoStallOneThatStopsIs) {
  ASSERT_EQ(32u << 20, Big().size());  // made before the transfers
  struct Case {
    const char* path;
    int code;
  };
  const Case cases[] = {{"/slowdown", HTTPFILE_OK}, {"/faststall", HTTPFILE_ERR_STALLED}};
  httptest::LogCapture log;
  for (const Case& c : cases) {
    Listener listener;
    // The success is named slow1.bin and the failure slow2.bin, which lets the last check tell
    // from the folder alone which one was kept.
    const std::wstring target = root_.Sub(std::wstring(L"slow") + (c.code == HTTPFILE_OK ? L"1" : L"2") + L".bin");
    IHttpFile* file = CreateHttpFileEx(server_.Url(c.path).c_str(), Narrow(target).c_str(), &listener,
                                       HTTPFILE_LANE_LARGE);
    ASSERT_NE(nullptr, file) << c.path;
    // The trickle lasts 1,500 ms with gaps of 50 ms. Timing a whole read would fail it at 500;
    // timing the silence since the last bytes lets it through and still catches /faststall.
    file->SetStallTimeout(500);
    file->Start(0);
    ASSERT_TRUE(listener.WaitDone(30000)) << c.path;
    EXPECT_EQ(c.code, listener.result.load()) << c.path << "\n" << log.all();
    if (c.code == HTTPFILE_OK) {
      EXPECT_EQ(httptest::Md5Hex(Big().substr(0, kSlowdownBytes)), httptest::Md5Hex(kvtest::ReadFileBytes(target)));
    } else {
      // A stalled transfer leaves no target behind, not even a partly filled one.
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(target.c_str()));
    }
    FreeHttpFile(file);
  }
  EXPECT_EQ(std::vector<std::wstring>{L"slow1.bin"}, FilesIn(root_.path())) << "no temporary file is left";
}

TEST_F(HttpFileServiceTest, ReportsWaitForStart) {
  Listener listener;
  const std::wstring target = root_.Sub(L"held.bin");
  IHttpFile* file = CreateHttpFile(server_.Url("/file").c_str(), Narrow(target).c_str(), &listener);
  ASSERT_NE(nullptr, file);
  // The transfer runs at once; the owner hears of it only after Start.
  ASSERT_TRUE(WaitFor([&] { return file->IsFinished(); }, 15000));
  EXPECT_EQ("new content", kvtest::ReadFileBytes(target));
  // Gives a report that came too early time to arrive; without the pause a count of 0 would prove
  // little.
  Sleep(50);
  EXPECT_EQ(0, listener.completions.load());
  // The transfer is over by now, so this Start only lets the held report through.
  EXPECT_EQ(1, file->Start(0));
  ASSERT_TRUE(listener.WaitDone());
  EXPECT_EQ(HTTPFILE_OK, listener.result.load());
  // A finished and reported file is not run again, unlike a stopped one, which Start does restart.
  // The count below confirms that no second report follows.
  EXPECT_EQ(0, file->Start(0)) << "already ended and reported";
  Sleep(50);
  EXPECT_EQ(1, listener.completions.load());
  FreeHttpFile(file);
}

// Without a listener the outcome is known only from IsFinished and GetStatus. The URL and path
// must come back as they were handed in.
TEST_F(HttpFileServiceTest, PollingWithoutCallback) {
  const std::wstring target = root_.Sub(L"plugin/setup.exe");
  IHttpFile* file = CreateHttpFile(server_.Url("/file").c_str(), Narrow(target).c_str(), nullptr);
  ASSERT_NE(nullptr, file);
  file->Start(0);
  ASSERT_TRUE(WaitFor([&] { return file->IsFinished(); }, 15000));
  int words[HTTPFILE_WORD_COUNT];
  file->GetStatus(words);
  EXPECT_EQ(0, words[HTTPFILE_WORD_ERROR]);
  EXPECT_EQ("new content", kvtest::ReadFileBytes(target));
  EXPECT_EQ(server_.Url("/file"), file->GetUrl());
  EXPECT_EQ(Narrow(target), file->GetPath());
  FreeHttpFile(file);
}

TEST_F(HttpFileServiceTest, PathsInAnsiAndInUtf8AreBothUnderstood) {
  // Most owners hand the path over in the ANSI code page, one in UTF-8.
  const std::wstring name = L"caf\u00e9 \u00fcber";
  char ansi[MAX_PATH * 2] = {};
  char utf8[MAX_PATH * 4] = {};
  BOOL lossy = FALSE;
  const std::wstring ansi_target = root_.Sub(L"ansi\\") + name + L".bin";
  const std::wstring utf8_target = root_.Sub(L"utf8\\") + name + L".bin";
  // lossy turns TRUE if a character has no place in the code page. The UTF-8 call below must pass
  // null there, since Windows rejects that argument for CP_UTF8. The length of -1 makes both calls
  // write the terminating zero.
  WideCharToMultiByte(CP_ACP, 0, ansi_target.c_str(), -1, ansi, sizeof(ansi), nullptr, &lossy);
  WideCharToMultiByte(CP_UTF8, 0, utf8_target.c_str(), -1, utf8, sizeof(utf8), nullptr, nullptr);
  if (lossy) GTEST_SKIP() << "the ANSI code page can't spell the name";
  // The two spellings differ in their bytes: in code page 1252 the accented e is E9, in UTF-8 it
  // is C3 A9. E9 followed by a space is not valid UTF-8.
  for (const char* path : {static_cast<const char*>(ansi), static_cast<const char*>(utf8)}) {
    Listener listener;
    IHttpFile* file = CreateHttpFile(server_.Url("/file").c_str(), path, &listener);
    ASSERT_NE(nullptr, file);
    file->Start(0);
    ASSERT_TRUE(listener.WaitDone());
    EXPECT_EQ(HTTPFILE_OK, listener.result.load()) << path;
    FreeHttpFile(file);
  }
  // Read back through the wide path, so a name decoded the wrong way would be missing here even
  // though the download reported success.
  EXPECT_EQ("new content", kvtest::ReadFileBytes(ansi_target));
  EXPECT_EQ("new content", kvtest::ReadFileBytes(utf8_target));
}

// Creation itself refuses these with a null result, so callers have to check the pointer before
// they use it.
TEST_F(HttpFileServiceTest, EmptyUrlOrPathStartsNothing) {
  const std::string path = Narrow(root_.Sub(L"x.bin"));
  const std::string url = server_.Url("/file");
  EXPECT_EQ(nullptr, CreateHttpFile("", path.c_str(), nullptr));
  EXPECT_EQ(nullptr, CreateHttpFile(url.c_str(), "", nullptr));
  EXPECT_EQ(nullptr, CreateHttpFile(nullptr, path.c_str(), nullptr));
  EXPECT_EQ(nullptr, CreateHttpFile(url.c_str(), nullptr, nullptr));
}

TEST_F(HttpFileServiceTest, StopEndsATransferWithoutReportAndStartRestartsIt) {
  Listener listener;
  const std::wstring target = root_.Sub(L"stopped.bin");
  IHttpFile* file = CreateHttpFile(server_.Url("/stall").c_str(), Narrow(target).c_str(), &listener);
  ASSERT_NE(nullptr, file);
  // Far longer than the test takes, so it must be Stop that ends the transfer and not a stall.
  file->SetStallTimeout(10000);
  file->Start(0);
  // Makes sure the transfer is in the middle of its body, with a temporary file to clean up,
  // before it is stopped.
  ASSERT_TRUE(gate_.WaitForWaiters(1));
  const ULONGLONG begin = GetTickCount64();
  file->Stop();
  // Stop has to break off the read that is waiting; the server stays silent all this time.
  EXPECT_LT(GetTickCount64() - begin, 1000u);
  EXPECT_TRUE(file->IsFinished());
  int words[HTTPFILE_WORD_COUNT];
  file->GetStatus(words);
  EXPECT_EQ(HTTPFILE_STATE_STOPPED, words[HTTPFILE_WORD_STATE]);
  // A stopped transfer carries the stall code although it did not stall, so the state word is what
  // tells the two apart.
  EXPECT_EQ(HTTPFILE_ERR_STALLED, words[HTTPFILE_WORD_ERROR]);
  EXPECT_EQ(std::vector<std::wstring>{}, FilesIn(root_.path())) << "the temporary file is gone when Stop returns";
  gate_.Open();
  Sleep(100);
  EXPECT_EQ(0, listener.completions.load());

  // Started again it runs to its end (the stall handler now fails fast,
  // which is a report all the same).
  EXPECT_EQ(1, file->Start(0));
  ASSERT_TRUE(listener.WaitDone());
  EXPECT_EQ(1, listener.completions.load());
  FreeHttpFile(file);
}

TEST_F(HttpFileServiceTest, OwnerMayFreeInsideItsReports) {
  // Inside the completion.
  Listener done;
  IHttpFile* file = nullptr;
  std::atomic<bool> freed{false};
  done.on_completed = [&](int) {
    // Here the free comes from within the report itself, so it must not wait for that report to
    // end, or it would wait for itself.
    FreeHttpFile(file);
    freed = true;
  };
  file = Download("/file", root_.Sub(L"a.bin"), &done);
  ASSERT_TRUE(WaitFor([&] { return freed.load(); }, 15000));

  // Inside a progress report: the transfer ends, no completion follows.
  ASSERT_FALSE(Big().empty());  // made before the transfer, as above
  Listener progress;
  IHttpFile* big = nullptr;
  std::atomic<bool> freed_big{false};
  progress.on_progress = [&](const int*) {
    // exchange returns the old value, so the first report frees the file and a further one can't
    // free it twice.
    if (!freed_big.exchange(true)) FreeHttpFile(big);
  };
  big = Download("/big", root_.Sub(L"big/b.bin"), &progress);
  ASSERT_TRUE(WaitFor([&] { return freed_big.load(); }, 10000));
  // The free may return before the object is gone, as the transfer still has to unwind, so the
  // live count is waited for.
  EXPECT_TRUE(WaitFor([&] { return HttpFileLiveCountForTesting() == baseline_live_; }, 15000));
  Sleep(100);
  EXPECT_EQ(0, progress.completions.load());
  EXPECT_TRUE(WaitFor([&] { return FilesIn(root_.Sub(L"big/")).empty(); }, 15000));
}

// More packages than their lane holds stall on the server; an icon queued
// after them still arrives while they hang, and the packages beyond the
// lane's four wait their turn.
TEST_F(HttpFileServiceTest, SmallDownloadsPassStalledLargeOnes) {
  // Four fill the lane and two are left over.
  constexpr int kLarge = 6;
  std::vector<std::unique_ptr<Listener>> listeners;
  std::vector<IHttpFile*> large;
  for (int i = 0; i < kLarge; ++i) {
    listeners.push_back(std::make_unique<Listener>());
    IHttpFile* f = CreateHttpFileEx(server_.Url("/stall").c_str(),
                                    Narrow(root_.Sub(L"pkg" + std::to_wstring(i) + L".7z")).c_str(),
                                    listeners.back().get(), HTTPFILE_LANE_LARGE);
    ASSERT_NE(nullptr, f);
    // Long enough that no package gives up and makes room while the test runs.
    f->SetStallTimeout(20000);
    f->Start(0);
    large.push_back(f);
  }
  ASSERT_TRUE(gate_.WaitForWaiters(4));
  // This wait is meant to time out: a fifth handler at the gate would mean a fifth large transfer.
  EXPECT_FALSE(gate_.WaitForWaiters(5, 300)) << "large transfers hold four threads at most";

  Listener icon;
  std::atomic<int> large_done_at_icon{-1};
  icon.on_completed = [&](int) {
    int done = 0;
    // Counted inside the icon's report; asked later, the answer could include packages that ended
    // in the meantime.
    for (IHttpFile* f : large) done += f->IsFinished() ? 1 : 0;
    large_done_at_icon = done;
  };
  const std::wstring target = root_.Sub(L"icons/game.png");
  IHttpFile* small = Download("/file", target, &icon);
  ASSERT_TRUE(icon.WaitDone(10000));
  EXPECT_EQ(HTTPFILE_OK, icon.result.load());
  EXPECT_EQ(0, large_done_at_icon.load()) << "the icon came while every package hung";
  EXPECT_EQ("new content", kvtest::ReadFileBytes(target));
  int waiting = 0;
  for (IHttpFile* f : large) {
    int words[HTTPFILE_WORD_COUNT];
    f->GetStatus(words);
    waiting += words[HTTPFILE_WORD_STATE] == HTTPFILE_STATE_WAITING ? 1 : 0;
  }
  // 6 - 4 = 2 packages have not begun.
  EXPECT_EQ(kLarge - 4, waiting);
  FreeHttpFile(small);
  // The gate is still shut, so this frees transfers that hang as well as ones that wait their
  // turn.
  for (IHttpFile* f : large) FreeHttpFile(f);
}

TEST_F(HttpFileServiceTest, FreeWaitsForAReportThatIsRunning) {
  httptest::HeldCallback held;
  Listener listener;
  listener.on_completed = [&](int) { held.Hold(); };
  IHttpFile* file = Download("/file", root_.Sub(L"w.bin"), &listener);
  ASSERT_TRUE(held.WaitEntered());
  // The free comes from outside the report this time and must wait for it: once it returns, the
  // owner may destroy the listener that the report is using.
  held.ExpectFreeWaits([&] { FreeHttpFile(file); });
}

TEST_F(HttpFileServiceTest, ServiceStopCancelsEverythingAndRefusesNewDownloads) {
  std::vector<std::unique_ptr<Listener>> listeners;
  std::vector<IHttpFile*> files;
  for (int i = 0; i < 8; ++i) {  // more than the pool's six threads: some stay queued
    listeners.push_back(std::make_unique<Listener>());
    IHttpFile* f = Download("/stall", root_.Sub(L"stop" + std::to_wstring(i) + L".bin"), listeners.back().get());
    f->SetStallTimeout(10000);
    files.push_back(f);
  }
  // Six handlers at the gate mean the pool is full and the other two downloads are still queued,
  // so the stop meets both kinds.
  ASSERT_TRUE(gate_.WaitForWaiters(6));
  const ULONGLONG begin = GetTickCount64();
  StopHttpFileService(true);
  // Well under the 10 second stall time, so the transfers were cancelled and did not run out.
  EXPECT_LT(GetTickCount64() - begin, 2000u);
  for (IHttpFile* f : files) {
    EXPECT_TRUE(f->IsFinished());
    int words[HTTPFILE_WORD_COUNT];
    f->GetStatus(words);
    EXPECT_EQ(HTTPFILE_STATE_STOPPED, words[HTTPFILE_WORD_STATE]);
  }
  // A stopped service refuses new files with null, and a file it already has refuses Start with 0.
  EXPECT_EQ(nullptr, CreateHttpFile(server_.Url("/file").c_str(), Narrow(root_.Sub(L"late.bin")).c_str(), nullptr));
  EXPECT_EQ(0, files[0]->Start(0));
  gate_.Open();
  Sleep(100);
  for (auto& l : listeners) EXPECT_EQ(0, l->completions.load());
  // Stopping the service does not take the files from their owners: they could still be asked for
  // their state above and have to be freed.
  for (IHttpFile* f : files) FreeHttpFile(f);
  EXPECT_EQ(std::vector<std::wstring>{}, FilesIn(root_.path()));

  RestartHttpFileServiceForTesting();
  Listener again;
  IHttpFile* file = Download("/file", root_.Sub(L"again.bin"), &again);
  ASSERT_TRUE(again.WaitDone());
  EXPECT_EQ(HTTPFILE_OK, again.result.load());
  FreeHttpFile(file);
}

// The other side of the failure cases: an earlier file gives way once the new one has arrived
// whole.
TEST_F(HttpFileServiceTest, ExistingTargetIsReplacedOnSuccess) {
  const std::wstring target = root_.Sub(L"icon.png");
  ASSERT_TRUE(kvtest::WriteFileBytes(target, "old"));
  Listener listener;
  IHttpFile* file = Download("/file", target, &listener);
  ASSERT_TRUE(listener.WaitDone());
  EXPECT_EQ(HTTPFILE_OK, listener.result.load());
  EXPECT_EQ("new content", kvtest::ReadFileBytes(target));
  FreeHttpFile(file);
}

TEST_F(HttpFileServiceTest, LogLinesCarryNoSecret) {
  httptest::LogCapture log;
  Listener listener;
  IHttpFile* file = Download("/file?ticket=SECRET1&key=SECRET2&v=3", root_.Sub(L"l.bin"), &listener);
  ASSERT_TRUE(listener.WaitDone());
  FreeHttpFile(file);
  const std::wstring all = log.all();
  // Shows that the query was logged at all; without it the check below would also pass on an empty
  // log.
  EXPECT_NE(std::wstring::npos, all.find(L"v=3")) << all;
  EXPECT_EQ(std::wstring::npos, all.find(L"SECRET")) << all;
}

}  // namespace
