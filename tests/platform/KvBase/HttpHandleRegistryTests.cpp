// Freeing a request or a download object twice, against a real loopback
// server: the registry of live objects refuses the second free and logs it.
#include "LoopbackServer.h"
#include "HttpTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "HttpFileService.h"
#include "HttpReq.h"
#include "HttpTesting.h"
#include "TempDataRoot.h"

namespace {

using httptest::WaitFor;

// Runs on_done inside the object's completion, whichever service it is.
class Done : public IHttpReqCallback, public IHttpFileCallback {
 public:
  std::function<void()> on_done;
  std::atomic<int> calls{0};
  void OnStateChanged() override { Finish(); }
  void OnCompleted(int) override { Finish(); }
  void OnProgress(const int*) override {}

 private:
  void Finish() {
    if (on_done) on_done();
    ++calls;
  }
};

// One service as the rows see it.
struct Service {
  const wchar_t* tag;
  std::function<void*(const std::string& url, const std::string& path, Done* done)> start;
  std::function<void(void*)> free;
  std::function<int()> live;
};

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// A free of a pointer that is no live object is an owner's fault: it is
// refused and logged, never silently taken, so the owner gets found. For
// each service: freed twice after the end, and twice inside its own
// completion (the object lives on until the completion returns, then goes
// once).
TEST(HttpHandleRegistryTest, ASecondFreeIsRefusedAndLogged) {
  kvtest::TempDataRoot root;
  kvtest::LoopbackServer server;
  server.server().set_keep_alive_max_count(1);
  server.server().Get("/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("x", "text/plain");
  });
  ASSERT_TRUE(server.Start());
  const Service services[] = {
      {L"[httpreq]",
       [](const std::string& url, const std::string&, Done* done) -> void* {
         IHttpReq* req = CreateHttpReq(false);
         req->SetCallback(done);
         req->Open("GET", url.c_str(), 1);
         EXPECT_EQ(1, req->Send(nullptr));
         return req;
       },
       [](void* object) { FreeHttpReq(static_cast<IHttpReq*>(object)); },
       &HttpReqLiveCountForTesting},
      {L"[httpfile]",
       [](const std::string& url, const std::string& path, Done* done) -> void* {
         IHttpFile* file = CreateHttpFile(url.c_str(), path.c_str(), done);
         EXPECT_NE(nullptr, file);
         if (file) file->Start(0);
         return file;
       },
       [](void* object) { FreeHttpFile(static_cast<IHttpFile*>(object)); },
       &HttpFileLiveCountForTesting},
  };
  for (const Service& service : services) {
    for (bool in_completion : {false, true}) {
      SCOPED_TRACE(Narrow(service.tag) +
                   (in_completion ? " inside the completion" : " after the end"));
      httptest::LogCapture log;
      const int baseline = service.live();
      Done done;
      void* object = nullptr;
      std::atomic<bool> freed{false};
      if (in_completion) {
        done.on_done = [&] {
          service.free(object);
          service.free(object);
          freed = true;
        };
      }
      object = service.start(server.Url("/x"), Narrow(root.Sub(L"x.bin")), &done);
      ASSERT_TRUE(WaitFor([&] { return done.calls.load() > 0; }, 10000));
      if (!in_completion) {
        service.free(object);
        EXPECT_FALSE(log.Has(4, L"free refused")) << "the first free is taken";
        service.free(object);
        freed = true;
      }
      ASSERT_TRUE(WaitFor([&] { return freed.load(); }, 15000));
      service.free(nullptr);
      EXPECT_TRUE(WaitFor([&] { return service.live() == baseline; }, 15000));
      int refused = 0;
      for (const auto& line : log.lines()) {
        refused +=
            line.level == 4 && line.text.find(std::wstring(service.tag) + L" free refused") == 0
                ? 1
                : 0;
      }
      EXPECT_EQ(1, refused) << log.all();
    }
  }
}

}  // namespace
