/*
 * Drives the logger as a program would and judges it by the bytes it leaves on disk under a
 * temporary data root. A LogTest case usually writes a config, calls InitLog, logs some lines and
 * calls UninitLog before it reads the file back and checks it as raw text or through Parse. The
 * logger's state belongs to the process, so the fixture resets it around each case. The
 * LogMaskTest cases need no log file: they run the masking rule over tables, and the last one
 * checks that log lines, Bundle debug text and HTTP URL lines agree on it.
 */
#include <windows.h>

#include <cstring>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Bundle.h"
#include "ChildProcess.h"
#include "HttpReq.h"
#include "HttpTesting.h"
#include "Log.h"
#include "TempDataRoot.h"
#include "TestFiles.h"
#include "TestText.h"
#include "gtest/gtest.h"

namespace {

using kvtest::ExeBaseName;
using kvtest::Utf8;

// Splits file text into its non-empty lines, so tests can count log entries. "a\r\n\r\nb" gives
// {"a", "b"}, and a last line without a line end still counts.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // The carriage return goes first: a blank "\r\n" line arrives here as "\r" and would pass the
    // empty check below otherwise.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}


// time, thread, level, source:line, function, text
const std::regex kLine(
    R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) \[T:(\d+)\] \[(DEBUG|INFO|WARN|ERROR)\] \[([^\]]*):(\d+)\] \[([^\]]*)\] (.*)$)");

// One log line taken apart. Tests reuse one object for several lines, which works because a
// successful Parse overwrites each field.
struct ParsedLine {
  unsigned long thread = 0;
  std::string level, source, func, text;
  int line = 0;
};

// Matches the whole line against kLine and fills the struct from its groups. On a mismatch it
// returns false and leaves *out as it was, so callers assert the result before they look at the
// fields. The submatches point into raw, which must stay alive until they are copied out.
bool Parse(const std::string& raw, ParsedLine* out) {
  std::smatch m;
  if (!std::regex_match(raw, m, kLine)) return false;
  // The pattern admits digits only, so stoul can't fail on the format, but a number too large for
  // the type would still throw.
  out->thread = std::stoul(m[2]);
  out->level = m[3];
  out->source = m[4];
  out->line = std::stoi(m[5]);
  out->func = m[6];
  out->text = m[7];
  return true;
}

using kvtest::Contains;

class LogTest : public ::testing::Test {
 protected:
  // The reset runs on both sides: before, so lines or settings from an earlier test can't leak in,
  // and after, while root_ still exists, because gtest destroys the fixture's members only after
  // TearDown.
  void SetUp() override { Log::ResetForTesting(); }
  void TearDown() override { Log::ResetForTesting(); }

  // Returns the path by value. Callers pass WriteConfig(...).c_str() straight to InitLog, and that
  // pointer lives only to the end of the full expression, so it must not be stored.
  std::wstring WriteConfig(const std::string& body) {
    std::wstring path = root_.Sub(L"kvlog.cfg");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(kvtest::WriteFileBytes(path, body));
    return path;
  }

  kvtest::TempDataRoot root_;
};

TEST_F(LogTest, LinesCarryTheirFieldsAndTheThresholdDropsLowerLevels) {
  // Level 3 lets warnings and errors through, and the text after the semicolon must not spoil the
  // number. Of the six calls below, the debug and info lines are dropped and four remain.
  ASSERT_TRUE(Log::InitLog(WriteConfig("[log]\r\nlevel=3 ; warnings and errors\r\nfile=test.log\r\n").c_str()));
  EXPECT_EQ(Log::GetLogFilePath(), root_.Sub(L"log\\test.log"));
  EXPECT_FALSE(Log::IsLevelEnabled(Log::LEVEL_INFO));
  EXPECT_TRUE(Log::IsLevelEnabled(Log::LEVEL_WARN));

  KVLOG(Log::LEVEL_DEBUG, L"debug line");
  KVLOG(Log::LEVEL_INFO, L"info line");
  // The warning must stay on the very next source line. Anything put between the two, even a
  // comment, makes warn_line wrong and fails the check on p.line.
  const int warn_line = __LINE__ + 1;
  KVLOG(Log::LEVEL_WARN, L"warn line 中文");
  // An embedded newline is written as a backslash and an n, which keeps one call on one line of
  // the file.
  KVLOG(Log::LEVEL_ERROR, L"two\nlines");
  // A long source path is cut to its last two parts, so this one is expected back as
  // Core\KvMainImpl.
  Log::WriteW(4, L"..\\..\\..\\Plugins\\Korvane\\src\\Core\\KvMainImpl", L"KvMainImpl::LoadFlashOcx", 120,
              L"[flash] use tzgame5 ocx");
  // Level 9 is above the range and comes out as ERROR. The null source and function must still
  // give a line that Parse accepts, which it can because both groups may be empty.
  Log::Write(9, nullptr, nullptr, 0, L"clamped");
  Log::UninitLog();

  std::vector<std::string> lines = Lines(kvtest::ReadFileBytes(root_.Sub(L"log\\test.log")));
  // Must be an ASSERT, since the code below indexes lines[0] to lines[3].
  ASSERT_EQ(lines.size(), 4u) << kvtest::ReadFileBytes(root_.Sub(L"log\\test.log"));
  ParsedLine p;
  ASSERT_TRUE(Parse(lines[0], &p)) << lines[0];
  EXPECT_EQ(p.thread, GetCurrentThreadId());
  EXPECT_EQ(p.level, "WARN");
  EXPECT_EQ(p.source, "KvBase\\LogTests.cpp");
  EXPECT_EQ(p.line, warn_line);
  // TEST_F turns the test's body into a method named TestBody, and that is the function name the
  // macro records.
  EXPECT_EQ(p.func, "TestBody");
  EXPECT_EQ(p.text, Utf8(L"warn line 中文"));

  ASSERT_TRUE(Parse(lines[1], &p)) << lines[1];
  EXPECT_EQ(p.level, "ERROR");
  EXPECT_EQ(p.text, "two\\nlines");

  ASSERT_TRUE(Parse(lines[2], &p)) << lines[2];
  EXPECT_EQ(p.source, "Core\\KvMainImpl");
  EXPECT_EQ(p.line, 120);
  EXPECT_EQ(p.func, "KvMainImpl::LoadFlashOcx");
  EXPECT_EQ(p.text, "[flash] use tzgame5 ocx");

  ASSERT_TRUE(Parse(lines[3], &p)) << lines[3];
  EXPECT_EQ(p.level, "ERROR");
  EXPECT_EQ(p.text, "clamped");
}

TEST_F(LogTest, LinesAreMasked) {
  ASSERT_TRUE(Log::InitLog(WriteConfig("[log]\r\nfile=test.log\r\n").c_str()));
  // Only the values of secret names are replaced: user=bob stays readable, while password and
  // ticket keep their names and lose their values.
  KVLOG(Log::LEVEL_INFO, L"[httpreq] http://h/login?user=bob&password=hunter2&ticket=T1");
  Log::UninitLog();
  std::string text = kvtest::ReadFileBytes(root_.Sub(L"log\\test.log"));
  EXPECT_TRUE(Contains(text, "user=bob&password=***&ticket=***")) << text;
  EXPECT_FALSE(Contains(text, "hunter2"));
  // Searches the whole file, not just the one line. The thread field can't match by accident,
  // because it is written with a colon, as in [T:123].
  EXPECT_FALSE(Contains(text, "T1"));
}

TEST_F(LogTest, MissingConfigMeansDefaultsAndALine) {
  // A config that isn't there is no failure: InitLog succeeds, falls back to defaults and says so
  // in the log.
  ASSERT_TRUE(Log::InitLog(root_.Sub(L"nothing-here.cfg").c_str()));
  // The default file name is made of the program's base name and the process id, so two programs,
  // or two runs at once, get separate files.
  const std::wstring expected =
      root_.Sub(L"log\\kvlog_" + ExeBaseName() + L"_" + std::to_wstring(GetCurrentProcessId()) + L".log");
  EXPECT_EQ(Log::GetLogFilePath(), expected);
  KVLOG(Log::LEVEL_DEBUG, L"below the default level");
  KVLOG(Log::LEVEL_INFO, L"at the default level");
  Log::UninitLog();
  std::string text = kvtest::ReadFileBytes(expected);
  EXPECT_TRUE(Contains(text, "config not found")) << text;
  EXPECT_TRUE(Contains(text, "at the default level"));
  EXPECT_FALSE(Contains(text, "below the default level"));
}

TEST_F(LogTest, BrokenValuesFallBackOneByOne) {
  // Each value is judged by itself. "loud" and 99 are reported and replaced by defaults, yet
  // file=kept.log after them still counts, and the info line shows that the level fell back to one
  // that admits INFO.
  ASSERT_TRUE(Log::InitLog(
      WriteConfig("[log]\r\nlevel=loud\r\nmax_files=99\r\nfile=kept.log\r\ndebugger=0\r\n").c_str()));
  KVLOG(Log::LEVEL_INFO, L"info still written");
  Log::UninitLog();
  std::string text = kvtest::ReadFileBytes(root_.Sub(L"log\\kept.log"));
  EXPECT_TRUE(Contains(text, "bad value for [log] level")) << text;
  EXPECT_TRUE(Contains(text, "bad value for [log] max_files")) << text;
  EXPECT_TRUE(Contains(text, "info still written"));
}

TEST_F(LogTest, ConfigWithoutSectionsIsReported) {
  std::wstring path = root_.Sub(L"garbage.cfg");
  // The length is given because the data starts with a zero byte; without it std::string would
  // stop there and the file would be empty.
  ASSERT_TRUE(kvtest::WriteFileBytes(path, std::string("\x00\xff\xfe garbage = \x01\x02\n", 16)));
  ASSERT_TRUE(Log::InitLog(path.c_str()));
  // The config names no file, so the test asks the logger for the path, and does so while the log
  // is still open.
  std::wstring file = Log::GetLogFilePath();
  Log::UninitLog();
  EXPECT_TRUE(Contains(kvtest::ReadFileBytes(file), "has no [log] section"));
}

TEST_F(LogTest, AnUnwritableLogFolderFailsCleanly) {
  // A file where the log folder should be.
  ASSERT_TRUE(kvtest::WriteFileBytes(root_.Sub(L"log"), "not a folder"));
  // With the folder blocked InitLog answers false and reports no path. Logging and UninitLog must
  // still be harmless afterwards, and the blocking file must keep its content.
  EXPECT_FALSE(Log::InitLog(nullptr));
  EXPECT_TRUE(Log::GetLogFilePath().empty());
  KVLOG(Log::LEVEL_ERROR, L"goes to the debugger only");
  Log::UninitLog();
  EXPECT_EQ(kvtest::ReadFileBytes(root_.Sub(L"log")), "not a folder");
}

TEST_F(LogTest, RelativeConfigIsTakenAgainstTheCallingModule) {
  // The test binary is the caller; its folder is not the working folder.
  const std::wstring name = L"kvlog_reltest_" + std::to_wstring(GetCurrentProcessId()) + L".cfg";
  const std::wstring cfg = kvtest::BinDir() + name;
  ASSERT_TRUE(kvtest::WriteFileBytes(cfg, "[log]\r\nfile=relative.log\r\n"));
  bool ok = KVBASE::Log::InitLog((L".\\" + name).c_str());  // the name the hall uses
  std::wstring file = Log::GetLogFilePath();
  Log::UninitLog();
  // The config lies beside the test binary, outside root_, so nothing else removes it. It is
  // deleted before the ASSERT on ok, which would return early and leave it behind.
  DeleteFileW(cfg.c_str());
  ASSERT_TRUE(ok);
  EXPECT_EQ(file, root_.Sub(L"log\\relative.log"));
  EXPECT_TRUE(Contains(kvtest::ReadFileBytes(file), "[log] started; config " + Utf8(cfg)));
}

TEST_F(LogTest, LinesBeforeInitLandAtTheTopOfTheFile) {
  // Lines logged before InitLog are held back and written first once the file opens, then filtered
  // by its level: with level=2 the warning becomes lines[0] and the debug line is gone. A line
  // logged after UninitLog doesn't reach the file.
  KVLOG(Log::LEVEL_DEBUG, L"early debug");
  KVLOG(Log::LEVEL_WARN, L"early warning");
  ASSERT_TRUE(Log::InitLog(WriteConfig("[log]\r\nlevel=2\r\nfile=test.log\r\n").c_str()));
  Log::UninitLog();
  KVLOG(Log::LEVEL_ERROR, L"after uninit");
  std::vector<std::string> lines = Lines(kvtest::ReadFileBytes(root_.Sub(L"log\\test.log")));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(Contains(lines[0], "early warning")) << lines[0];
  std::string all = kvtest::ReadFileBytes(root_.Sub(L"log\\test.log"));
  EXPECT_FALSE(Contains(all, "early debug"));
  EXPECT_FALSE(Contains(all, "after uninit"));
}

TEST_F(LogTest, ManyThreadsAtOnceLoseNothing) {
  // All 8 x 1000 lines are looked for in threads.log alone, so the size setting of 0 must not
  // cause a rotation during the run.
  ASSERT_TRUE(Log::InitLog(WriteConfig("[log]\r\nlevel=1\r\nfile=threads.log\r\nmax_size_kb=0\r\n").c_str()));
  constexpr int kThreads = 8;
  constexpr int kLines = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, because the loop changes it while the threads are already running.
    threads.emplace_back([t] {
      for (int n = 0; n < kLines; ++n) {
        KVLOG(Log::LEVEL_INFO, L"worker " + std::to_wstring(t) + L" line " + std::to_wstring(n) +
                                   L" padding-padding-padding-padding");
      }
    });
  }
  for (auto& th : threads) th.join();
  Log::UninitLog();

  std::vector<std::string> lines = Lines(kvtest::ReadFileBytes(root_.Sub(L"log\\threads.log")));
  std::set<std::pair<int, int>> seen;
  const std::regex body(R"(^worker (\d+) line (\d+) padding-padding-padding-padding$)");
  for (const auto& raw : lines) {
    ParsedLine p;
    // Each line has to parse, so two threads' text mixed into one line would fail here.
    ASSERT_TRUE(Parse(raw, &p)) << raw;
    std::smatch m;
    if (!std::regex_match(p.text, m, body)) continue;  // the log's own lines
    // insert reports false for a pair already seen, so a line written twice fails here, and the
    // final size of 8000 shows that none was lost.
    EXPECT_TRUE(seen.insert({std::stoi(m[1]), std::stoi(m[2])}).second) << raw;
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST_F(LogTest, RotatesAtTheSizeLimitAndKeepsMaxFiles) {
  // A hundred lines are far more than three files of 1 KB can hold, so the oldest must be thrown
  // away. max_files counts the live file too: 3 means rot.log, rot.1.log and rot.2.log.
  ASSERT_TRUE(Log::InitLog(WriteConfig("[log]\r\nfile=rot.log\r\nmax_size_kb=1\r\nmax_files=3\r\n").c_str()));
  for (int i = 0; i < 100; ++i) KVLOG(Log::LEVEL_INFO, L"rotation line " + std::to_wstring(i));
  Log::UninitLog();
  for (const wchar_t* name : {L"log\\rot.log", L"log\\rot.1.log", L"log\\rot.2.log"}) {
    std::string text = kvtest::ReadFileBytes(root_.Sub(name));
    EXPECT_FALSE(text.empty()) << Utf8(name);
    // The 200 bytes of slack allow for a last line that crosses the 1024 mark.
    EXPECT_LE(text.size(), 1024u + 200u) << Utf8(name);
  }
  EXPECT_EQ(GetFileAttributesW(root_.Sub(L"log\\rot.3.log").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(Contains(kvtest::ReadFileBytes(root_.Sub(L"log\\rot.log")), "rotation line 99"));
}

struct MaskCase {
  const wchar_t* in;
  const wchar_t* out;
};

TEST(LogMaskTest, MaskSecretsTable) {
  // Masking ends where the value ends, and that depends on the form: & or # in a URL, the closing
  // quote in JSON (an escaped \" doesn't count), %26 in an encoded URL, the line end for a cookie.
  // Names that merely contain a secret word, such as hotkey, design and passport, stay readable.
  const MaskCase cases[] = {
      {L"a=1&ticket=XYZ&b=2", L"a=1&ticket=***&b=2"},
      {L"http://h/p?tzticket=abc#frag", L"http://h/p?tzticket=***#frag"},
      {L"password=hunter2", L"password=***"},
      {L"PWD=x;user=bob", L"PWD=***;user=bob"},
      {L"{\"token\": \"abc d\", \"n\": 1}", L"{\"token\": \"***\", \"n\": 1}"},
      {L"{\"access_token\":\"a\\\"b\",\"x\":2}", L"{\"access_token\":\"***\",\"x\":2}"},
      {L"Cookie: sid=1; u=2\r\nHost: x", L"Cookie: ***\r\nHost: x"},
      {L"COOKIE=sid=1; u=2", L"COOKIE=***"},
      {L"<user password=\"p w\" name=\"n\"/>", L"<user password=\"***\" name=\"n\"/>"},
      {L"hotkey=F5&key=abc", L"hotkey=F5&key=***"},
      {L"app_key=1 appkey=2 sign=3 design=4", L"app_key=*** appkey=*** sign=*** design=4"},
      {L"url=http%3A%2F%2Fx%2F%3Fticket%3Dabc%26a%3D1", L"url=http%3A%2F%2Fx%2F%3Fticket%3D***%26a%3D1"},
      {L"Authorization: Bearer abc.def", L"Authorization: ***"},
      {L"passport=bob&pass=x", L"passport=bob&pass=***"},
      {L"sessionkey = abc", L"sessionkey = ***"},
      {L"no secrets here: a=b", L"no secrets here: a=b"},
      {L"ticket=", L"ticket="},
      {L"token", L"token"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Log::MaskSecrets(std::wstring(c.in)), c.out) << Utf8(c.in);
  }
  EXPECT_EQ(Log::MaskSecrets(std::string("x=1&ticket=abc")), "x=1&ticket=***");
  // The narrow overload must keep UTF-8 intact on both sides of the mask. std::string takes a u8
  // literal only before C++20, where its type is still char.
  EXPECT_EQ(Log::MaskSecrets(std::string(u8"名=值&pwd=秘密")), std::string(u8"名=值&pwd=***"));
}

// One rule says which names are secret, and the log, the Bundle's debug
// text and the HTTP services' URL lines all follow it.
struct SecretRow {
  const char* key;
  bool secret;
};

// Widens byte by byte, which is right for ASCII only.
std::wstring Wide(const char* ascii) { return std::wstring(ascii, ascii + strlen(ascii)); }

// Guards g_http_lines, so the sink may be called from whichever thread logs the request.
std::mutex g_http_mu;
std::wstring g_http_lines;
void HttpSink(int, const std::wstring& text) {
  std::lock_guard<std::mutex> lock(g_http_mu);
  g_http_lines += text + L"\n";
}

TEST(LogMaskTest, OneSecretRuleForLogLinesBundlesAndUrls) {
  const SecretRow rows[] = {
      {"password", true},     {"userPwd", true},     {"tzticket", true},
      {"access_token", true}, {"cookie", true},      {"client_secret", true},
      {"signature", true},    {"credentials", true}, {"sessionkey", true},
      {"session_id", true},   {"SESSIONID", true},   {"appkey", true},
      {"app_key", true},      {"key", true},         {"sign", true},
      {"sig", true},          {"auth", true},        {"Authorization", true},
      {"pass", true},         {"session", true},     {"sid", true},
      {"code", true},         {"auth_code", true},   {"vcode", true},
      {"st", true},           {"tk", true},          {"passport", false},
      {"MPASSPORT", false},   {"hotkey", false},     {"design", false},
      {"author", false},      {"DMCODE", false},     {"monkey", false},
      {"gameid", false},      {"uid", false},        {"first", false},
  };
  // The sink is global and is cleared after the loop. The loop uses only EXPECT, so a failing row
  // can't skip that.
  SetHttpLogSinkForTesting(&HttpSink);
  for (const SecretRow& row : rows) {
    SCOPED_TRACE(row.key);
    const std::wstring key = Wide(row.key);
    const std::wstring value = L"v4lue";
    const std::wstring shown = row.secret ? L"***" : value;
    EXPECT_EQ(row.secret, Log::IsSecretKey(key));
    EXPECT_EQ(row.secret, Log::IsSecretKey(std::string(row.key)));
    EXPECT_EQ(L"a=1&" + key + L"=" + shown, Log::MaskSecrets(L"a=1&" + key + L"=" + value));

    Bundle bundle;
    bundle.putStringW(key, value);
    EXPECT_EQ(key + L"=" + shown + L"\n", bundle.toDebugStringW());

    // The URL line: a request that goes nowhere still logs where it went.
    {
      // The inner scope frees the lock before Send. HttpSink takes the same mutex, which isn't
      // recursive, so holding it across the request would hang.
      std::lock_guard<std::mutex> lock(g_http_mu);
      g_http_lines.clear();
    }
    IHttpReq* req = CreateHttpReq(false);
    req->Open("GET", ("http://127.0.0.1:1/x?a=1&" + std::string(row.key) + "=v4lue").c_str(), 0);
    req->Send(nullptr);
    FreeHttpReq(req);
    std::lock_guard<std::mutex> lock(g_http_mu);
    EXPECT_NE(std::wstring::npos, g_http_lines.find(L"?a=1&" + key + L"=" + shown))
        << Utf8(g_http_lines);
    // Stronger than the check above: a secret value must be missing from all captured lines, and a
    // plain one must appear in them.
    EXPECT_EQ(!row.secret, g_http_lines.find(value) != std::wstring::npos) << Utf8(g_http_lines);
  }
  SetHttpLogSinkForTesting(nullptr);
}

}  // namespace
