/*
 * Extracts fixture archives through the disk entry points, and through the extraction loop with an
 * outputer of its own, then compares the resulting files with a reference tree. Every fixture test
 * starts with a new work folder holding an empty out folder, so a stray entry shows up in either.
 * For refused, damaged and oversized archives the log text and what is left on disk are the
 * evidence. The counters of the last extraction show memory use and pacing, and the pass size
 * behind the pauses is global, so TearDown resets it.
 */
#include "UnZip7z.h"

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CDiskOutputer.h"
#include "ChildProcess.h"
#include "Log.h"
#include "TempDataRoot.h"
#include "TestLogFile.h"
#include "TestText.h"
#include "gtest/gtest.h"

namespace {

// Stands in a Tree where a file would have its contents, so a file containing exactly this text
// would look like a folder.
const char* const kFolder = "<folder>";

std::wstring Fixture(const std::wstring& name) { return kvtest::BinDir() + L"Unzip7zFixtures\\" + name; }

// The entry points take paths in the ANSI code page. With a length of -1 the count includes the
// terminator, which the resize removes: L"ab" gives 3, then a string of 2. A failed conversion
// gives 0, and the one-character buffer shrinks to an empty string.
std::string Ansi(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n > 0 ? n : 1), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

// True for folders as well as for files.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Every file and folder under root (trailing backslash), by relative path:
// file contents, or kFolder.
using Tree = std::map<std::wstring, std::string>;
void ReadTreeInto(const std::wstring& root, const std::wstring& relative, Tree* tree) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((root + relative + L"*").c_str(), &found);
  // A missing folder yields an empty tree, the same as an empty one, so tests that need the
  // difference check for existence themselves.
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    // Following these two entries would recurse into the same folder or out of the root without
    // end.
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      (*tree)[relative + name] = kFolder;
      // The relative path keeps its trailing backslash so that the next level can append names
      // directly. The map sorts by path, so the order in which the disk lists entries doesn't
      // affect comparisons.
      ReadTreeInto(root, relative + name + L"\\", tree);
    } else {
      (*tree)[relative + name] = kvtest::ReadFileBytes(root + relative + name);
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
}
Tree ReadTree(const std::wstring& root) {
  Tree tree;
  ReadTreeInto(root, L"", &tree);
  return tree;
}

// Gives the paths without contents, one per line, which keeps failure messages readable.
std::string Names(const Tree& tree) {
  std::string out;
  for (const auto& entry : tree) out += kvtest::Utf8(entry.first) + "\n";
  return out;
}

// Has to be called right after the extraction of interest, since the next one replaces the
// counters.
Unzip7zStats LastStats() {
  Unzip7zStats stats{};
  GetUnzip7zStatsForTesting(&stats);
  return stats;
}

class Unzip7zTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.reset(new kvtest::TestLogFile(root_));
    ASSERT_TRUE(log_->ok());
    work_ = kvtest::MakeTempFolder(L"unzip7z");
    ASSERT_FALSE(work_.empty());
    // One level below work_, so an entry that climbs out of the target by one step lands where the
    // tests still look.
    out_ = work_ + L"out\\";
    ASSERT_TRUE(CreateDirectoryW(out_.c_str(), nullptr));
  }
  void TearDown() override {
    SetUnzip7zPassBytesForTesting(0);
    log_.reset();
    kvtest::RemoveTree(work_);
  }

  // The target must exist already: this entry point doesn't create it, unlike UnZip7zToDisk.
  bool UnzipEx(const std::wstring& fixture) {
    return UnZip7zToDiskEx(Ansi(Fixture(fixture)).c_str(), Ansi(out_).c_str());
  }
  std::string LogText() { return log_->Text(); }
  static Tree Basic() { return ReadTree(Fixture(L"trees\\basic\\")); }

  kvtest::TempDataRoot root_;
  // Held by pointer so that it can be opened in SetUp and released in TearDown, while root_, which
  // it is built on, still exists.
  std::unique_ptr<kvtest::TestLogFile> log_;
  std::wstring work_;
  std::wstring out_;
};

// ---- every method 7zz writes, byte for byte ----

class Unzip7zMethodTest : public Unzip7zTest, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(Unzip7zMethodTest, ExtractsTheTreeByteForByte) {
  const Tree expected = Basic();
  // A missing reference folder reads as an empty tree, so this stops the test before it compares
  // against nothing.
  ASSERT_GT(expected.size(), 10u) << "fixture tree missing";
  // This name mixes Cyrillic, Chinese and an umlaut, so it shows that entry names don't pass
  // through a single ANSI code page.
  ASSERT_TRUE(expected.count(L"данные\\說明 ü.txt")) << Names(expected);
  ASSERT_TRUE(UnzipEx(std::wstring(GetParam()) + L".7z"));
  const Tree got = ReadTree(out_);
  // Names are compared first because a mismatch there prints a usable message, while the full
  // comparison says only yes or no.
  EXPECT_EQ(Names(got), Names(expected));
  EXPECT_TRUE(got == expected);
  Unzip7zStats stats = LastStats();
  // Folders count as entries too, just as they do in the tree.
  EXPECT_EQ(stats.entries, expected.size());
  // Solid blocks are kept in memory whole, and nothing much beside them
  // (PPMd adds the model size the archive asks for).
  if (std::wstring(GetParam()) != L"ppmd") {
    // Allows a fifth of the block plus 4 MiB on top: a block of 10 MiB may peak at 10 + 2 + 4 = 16
    // MiB. A second full copy of a large block would break the limit.
    EXPECT_LE(stats.peak_bytes, stats.largest_block + stats.largest_block / 5 + (4u << 20));
  }
}

// Each value is the name of an archive without its extension, and all of them have to unpack to
// the same tree.
INSTANTIATE_TEST_SUITE_P(Methods, Unzip7zMethodTest,
                         ::testing::Values(L"lzma", L"lzma2", L"bcj", L"bcj2", L"ppmd", L"delta", L"copy",
                                           L"nonsolid", L"lzma_plainheader"));

TEST_F(Unzip7zTest, HandMadeArchiveWithFoldersAndEmptyFiles) {
  ASSERT_TRUE(UnzipEx(L"handmade.7z"));
  // An empty file has no data stream in a 7z archive, so it has to be created from its entry
  // alone.
  Tree expected = {{L"dir", kFolder}, {L"dir\\file.txt", "made by hand"}, {L"dir\\empty.txt", ""}};
  EXPECT_TRUE(ReadTree(out_) == expected) << Names(ReadTree(out_));
}

TEST_F(Unzip7zTest, ToDiskExtractsBesideTheArchiveIntoItsName) {
  const std::wstring archive = work_ + L"pkg.7z";
  // The archive is copied first because extraction writes beside it, and the fixture folder must
  // stay unchanged.
  ASSERT_TRUE(CopyFileW(Fixture(L"pkg.7z").c_str(), archive.c_str(), FALSE));
  ASSERT_TRUE(UnZip7zToDisk(Ansi(archive).c_str()));
  Tree expected = {{L"a", kFolder}, {L"a\\b.txt", "package file\r\n"}};
  EXPECT_TRUE(ReadTree(work_ + L"pkg\\") == expected) << Names(ReadTree(work_ + L"pkg\\"));

  // Only the last extension goes.
  const std::wstring tar = work_ + L"x.tar.7z";
  ASSERT_TRUE(CopyFileW(Fixture(L"pkg.7z").c_str(), tar.c_str(), FALSE));
  ASSERT_TRUE(UnZip7zToDisk(Ansi(tar).c_str()));
  EXPECT_TRUE(ReadTree(work_ + L"x.tar\\") == expected);
}

TEST_F(Unzip7zTest, EmptyArchiveCreatesOnlyTheFolder) {
  const std::wstring archive = work_ + L"nothing.7z";
  ASSERT_TRUE(CopyFileW(Fixture(L"empty.7z").c_str(), archive.c_str(), FALSE));
  ASSERT_TRUE(UnZip7zToDisk(Ansi(archive).c_str()));
  // Asks for the folder itself, because ReadTree would also be empty if nothing had been created.
  DWORD attributes = GetFileAttributesW((work_ + L"nothing").c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(ReadTree(work_ + L"nothing\\").empty());
  EXPECT_TRUE(UnzipEx(L"empty.7z"));
  EXPECT_TRUE(ReadTree(out_).empty());
}

TEST_F(Unzip7zTest, OverwritesExistingFiles) {
  // Much longer than the new contents, so a file that was overwritten without being truncated
  // would keep a tail of x.
  ASSERT_TRUE(kvtest::WriteFileBytes(out_ + L"a\\b\\c\\deep.txt", std::string(100000, 'x')));
  ASSERT_TRUE(UnzipEx(L"lzma2.7z"));
  EXPECT_EQ(kvtest::ReadFileBytes(out_ + L"a\\b\\c\\deep.txt"), "deep inside\r\n");
}

TEST_F(Unzip7zTest, AFileInUseIsSkippedAndLogged) {
  ASSERT_TRUE(UnzipEx(L"lzma2.7z"));
  ASSERT_TRUE(kvtest::WriteFileBytes(out_ + L"readme.txt", "held by a running game"));
  ASSERT_TRUE(kvtest::WriteFileBytes(out_ + L"a\\b\\c\\deep.txt", "stale"));
  // Sharing only for reading makes any attempt to open the file for writing fail while the handle
  // is open.
  HANDLE held = CreateFileW((out_ + L"readme.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // A file in use is no failure of the whole call. The stale deep.txt shows that other entries are
  // still replaced.
  EXPECT_TRUE(UnzipEx(L"lzma2.7z"));
  CloseHandle(held);
  EXPECT_EQ(kvtest::ReadFileBytes(out_ + L"readme.txt"), "held by a running game");
  EXPECT_EQ(kvtest::ReadFileBytes(out_ + L"a\\b\\c\\deep.txt"), "deep inside\r\n");
  std::string log = LogText();
  EXPECT_NE(log.find("skipped \"readme.txt\": the file is in use"), std::string::npos) << log;
}

TEST_F(Unzip7zTest, ConcurrentCallsDoNotMeet) {
  const std::wstring other = work_ + L"other\\";
  ASSERT_TRUE(CreateDirectoryW(other.c_str(), nullptr));
  bool first = false;
  bool second = false;
  // Different methods and different targets, so state shared between the decoders would spoil one
  // of the trees. Each thread writes its own result, which is read only after the joins.
  std::thread a([&] { first = UnZip7zToDiskEx(Ansi(Fixture(L"lzma.7z")).c_str(), Ansi(out_).c_str()); });
  std::thread b([&] { second = UnZip7zToDiskEx(Ansi(Fixture(L"ppmd.7z")).c_str(), Ansi(other).c_str()); });
  a.join();
  b.join();
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  const Tree expected = Basic();
  EXPECT_TRUE(ReadTree(out_) == expected);
  EXPECT_TRUE(ReadTree(other) == expected);
}

// ---- the loop and its outputer ----

class RecordingOutputer : public IOutputer {
 public:
  // Refuses names ending in ".bin". The length test comes first, since size() - 4 would wrap
  // around for a shorter name.
  bool Accept(const wchar_t* name) override {
    std::wstring n(name);
    return n.size() < 4 || n.compare(n.size() - 4, 4, L".bin") != 0;
  }
  // Data is a counted buffer, so its length comes from size and not from a terminator. For a
  // folder it is left alone.
  bool Write(const wchar_t* name, bool is_folder, const unsigned char* data, const size_t* size) override {
    written[name] = is_folder ? std::string(kFolder) : std::string(reinterpret_cast<const char*>(data), *size);
    if (is_folder) {
      EXPECT_EQ(*size, 0u);
    }
    order.push_back(name);
    // The entry is recorded before the answer is given, so the one that fails is also counted in
    // order.
    return fail_on.empty() || fail_on != name;
  }
  // Zero means no limit. The count grows only in Write, so entries refused by Accept don't bring
  // the stop nearer.
  bool Continue() override { return stop_after == 0 || order.size() < stop_after; }

  std::map<std::wstring, std::string> written;
  std::vector<std::wstring> order;
  size_t stop_after = 0;
  std::wstring fail_on;
};

// The loop works on a handle that stays the caller's, so it is closed here whatever the result.
// False can also mean that the fixture didn't open, so a test expecting failure should first show
// that the fixture extracts.
bool ExtractWith(const std::wstring& fixture, IOutputer& outputer) {
  HANDLE file = CreateFileW(Fixture(fixture).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = Extract7zArchive(file, outputer);
  CloseHandle(file);
  return ok;
}

TEST_F(Unzip7zTest, OutputerSeesSlashNamesAndDecidesWhatIsWritten) {
  RecordingOutputer outputer;
  ASSERT_TRUE(ExtractWith(L"nonsolid.7z", outputer));
  const Tree expected = Basic();
  size_t wanted = 0;
  for (const auto& entry : expected) {
    std::wstring name = entry.first;
    // The tree read from disk has backslashes, while the outputer is given names with forward
    // slashes.
    for (wchar_t& c : name) c = c == L'\\' ? L'/' : c;
    bool is_bin = name.size() >= 4 && name.compare(name.size() - 4, 4, L".bin") == 0;
    EXPECT_EQ(outputer.written.count(name), is_bin ? 0u : 1u) << kvtest::Utf8(name);
    if (!is_bin) {
      ++wanted;
      EXPECT_EQ(outputer.written[name], entry.second) << kvtest::Utf8(name);
    }
  }
  // Catches names that the archive delivered beyond those in the tree, which the loop above can't
  // see.
  EXPECT_EQ(outputer.written.size(), wanted);
  EXPECT_TRUE(outputer.written.count(L"a/b/c/deep.txt"));
}

TEST_F(Unzip7zTest, ContinueStopsWithTheResultSoFarAndWriteFailureFails) {
  RecordingOutputer stopping;
  stopping.stop_after = 3;
  // Stopping through Continue is no error: the result is true with exactly three entries written.
  EXPECT_TRUE(ExtractWith(L"lzma2.7z", stopping));
  EXPECT_EQ(stopping.order.size(), 3u);

  RecordingOutputer probe;
  ASSERT_TRUE(ExtractWith(L"lzma2.7z", probe));
  ASSERT_GT(probe.order.size(), 4u);
  RecordingOutputer failing;
  // The probe run tells in which order the archive delivers its entries, so index 2 names the
  // third one. The failing run must then end with three recorded entries, none after the refusal.
  failing.fail_on = probe.order[2];
  EXPECT_FALSE(ExtractWith(L"lzma2.7z", failing));
  EXPECT_EQ(failing.order.size(), 3u);
}

TEST_F(Unzip7zTest, RootGetsBackslashes) {
  // Forward slashes are turned and one backslash is added at the end, but an existing one isn't
  // doubled. An empty path stays empty, as a lone backslash would mean the root of the current
  // drive.
  EXPECT_EQ(CDiskOutputer(L"C:/games/pkg").root(), L"C:\\games\\pkg\\");
  EXPECT_EQ(CDiskOutputer(L"C:\\games\\").root(), L"C:\\games\\");
  EXPECT_EQ(CDiskOutputer(L"").root(), L"");
}

// ---- names that would leave the target ----

// Which names pass is the hall's one rule (KvSafeNameTests); these archives
// show that the outputer applies it to what an archive holds.

struct EvilCase {
  const wchar_t* archive;
  // The name as the archive stores it, with its mixture of slashes, because the log quotes it
  // unconverted.
  const char* logged_name;
};

class Unzip7zEvilTest : public Unzip7zTest, public ::testing::WithParamInterface<EvilCase> {};

TEST_P(Unzip7zEvilTest, IsRefusedWritingNothingOutside) {
  EXPECT_FALSE(UnzipEx(std::wstring(GetParam().archive) + L".7z"));
  // The harmless entry before it stays; nothing else anywhere.
  Tree expected = {{L"ok.txt", "fine"}};
  EXPECT_TRUE(ReadTree(out_) == expected) << Names(ReadTree(out_));
  Tree around = ReadTree(work_);
  // The two are the out folder and the ok.txt in it. A file one level up would make three.
  EXPECT_EQ(around.size(), 2u) << Names(around);
  EXPECT_FALSE(Exists(L"C:\\kv7z_escape_drive.txt"));
  EXPECT_FALSE(Exists(L"\\kv7z_escape_abs.txt"));
  // A name such as "C:x" is relative to the current folder on that drive, so the program's folder
  // is looked at as well as the root.
  EXPECT_FALSE(Exists(kvtest::BinDir() + L"kv7z_escape_drive.txt"));
  std::string log = LogText();
  EXPECT_NE(log.find(std::string("refused entry \"") + GetParam().logged_name + "\""), std::string::npos) << log;
}

// Windows drops trailing dots and blanks from a name, so ".. " can act as "..", and "ok.txt."
// would overwrite the harmless ok.txt. A colon within a name addresses an alternate stream of the
// file. CON and AUX are devices in whatever folder they stand, AUX even with an extension.
INSTANTIATE_TEST_SUITE_P(
    Names, Unzip7zEvilTest,
    ::testing::Values(EvilCase{L"evil_up_bs", "..\\kv7z_escape_up.txt"},
                      EvilCase{L"evil_up_fwd", "a/../../kv7z_escape_up.txt"},
                      EvilCase{L"evil_up_mixed", "a\\..\\../kv7z_escape_up.txt"},
                      EvilCase{L"evil_dots_blank", ".. /kv7z_escape_up.txt"},
                      EvilCase{L"evil_drive", "C:\\kv7z_escape_drive.txt"},
                      EvilCase{L"evil_drive_relative", "C:kv7z_escape_drive.txt"},
                      EvilCase{L"evil_unc", "\\\\host\\share\\kv7z_escape_unc.txt"},
                      EvilCase{L"evil_abs_bs", "\\kv7z_escape_abs.txt"},
                      EvilCase{L"evil_abs_fwd", "/kv7z_escape_abs.txt"},
                      EvilCase{L"evil_colon", "sub/file.txt:stream"},
                      EvilCase{L"evil_device", "sub/CON"}, EvilCase{L"evil_device_ext", "aux.txt"},
                      EvilCase{L"evil_trailing_dot", "ok.txt."},
                      EvilCase{L"evil_trailing_blank", "ok.txt "},
                      EvilCase{L"evil_dot_folder", "sub./kv7z_renamed.txt"}));

// ---- names blocks that don't fit their entries ----

struct NamesCase {
  const wchar_t* archive;
  const char* logged;
};

class Unzip7zNamesTest : public Unzip7zTest, public ::testing::WithParamInterface<NamesCase> {};

// Stricter than for a refused name, where earlier entries stay: here not even the first entry may
// be on disk.
TEST_P(Unzip7zNamesTest, IsRefusedAsDamagedBeforeAnythingIsWritten) {
  EXPECT_FALSE(UnzipEx(std::wstring(GetParam().archive) + L".7z"));
  EXPECT_TRUE(ReadTree(out_).empty()) << Names(ReadTree(out_));
  std::string log = LogText();
  EXPECT_NE(log.find(GetParam().logged), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Archives, Unzip7zNamesTest,
                         ::testing::Values(NamesCase{L"names_shifted",
                                                     "the name of entry 1 is no UTF-16 text"},
                                           NamesCase{L"names_one_short", "corrupt archive"},
                                           NamesCase{L"names_one_more", "corrupt archive"},
                                           NamesCase{L"names_unterminated", "corrupt archive"}));

// The counterpart to the refused archives: with a fitting names block such entries do extract,
// including a folder and names with umlauts.
TEST_F(Unzip7zTest, TheSameEntriesWithASoundNamesBlockExtract) {
  EXPECT_TRUE(UnzipEx(L"names_sound.7z"));
  const Tree expected = {
      {L"readme.txt", "fine"}, {L"Größe", kFolder}, {L"Größe\\Übersicht.txt", "sizes"}};
  EXPECT_TRUE(ReadTree(out_) == expected) << Names(ReadTree(out_));
}

// ---- broken input ----

TEST_F(Unzip7zTest, MissingTargetFolderFails) {
  const std::wstring missing = work_ + L"missing\\";
  // The target is neither created nor replaced by a default, and a path that names a file is
  // refused too.
  EXPECT_FALSE(UnZip7zToDiskEx(Ansi(Fixture(L"lzma2.7z")).c_str(), Ansi(missing).c_str()));
  EXPECT_FALSE(Exists(missing));
  ASSERT_TRUE(kvtest::WriteFileBytes(work_ + L"a-file", "x"));
  EXPECT_FALSE(UnZip7zToDiskEx(Ansi(Fixture(L"lzma2.7z")).c_str(), Ansi(work_ + L"a-file").c_str()));
  EXPECT_FALSE(UnZip7zToDiskEx(Ansi(Fixture(L"lzma2.7z")).c_str(), ""));
  std::string log = LogText();
  // Unescaped, the text looked for is missing\" does not exist: the path with its final backslash,
  // then the closing quote of the message.
  EXPECT_NE(log.find("missing\\\" does not exist"), std::string::npos) << log;
}

TEST_F(Unzip7zTest, MissingOrNullArgumentsFail) {
  EXPECT_FALSE(UnZip7zToDisk(nullptr));
  EXPECT_FALSE(UnZip7zToDiskEx(nullptr, Ansi(out_).c_str()));
  EXPECT_FALSE(UnZip7zToDiskEx(Ansi(Fixture(L"lzma2.7z")).c_str(), nullptr));
  EXPECT_FALSE(UnZip7zToDisk(Ansi(work_ + L"none.7z").c_str()));
  EXPECT_FALSE(UnZip7zToDiskEx(Ansi(work_ + L"none.7z").c_str(), Ansi(out_).c_str()));
  // An archive without an extension would extract into a folder of its own
  // name, where the archive itself is.
  const std::wstring bare = work_ + L"pkg";
  // The copy is a valid archive, so only its missing extension can be the cause of the failure.
  ASSERT_TRUE(CopyFileW(Fixture(L"pkg.7z").c_str(), bare.c_str(), FALSE));
  EXPECT_FALSE(UnZip7zToDisk(Ansi(bare).c_str()));
}

class Unzip7zDamagedTest : public Unzip7zTest, public ::testing::WithParamInterface<const wchar_t*> {};

// The damage may show only after some entries are out, so the number of files is left open. What
// is there must be part of the reference tree with the right bytes.
TEST_P(Unzip7zDamagedTest, FailsAndNeverWritesWrongData) {
  EXPECT_FALSE(UnzipEx(std::wstring(GetParam()) + L".7z"));
  // What was written before the damage showed is right; nothing is outside.
  const Tree expected = Basic();
  for (const auto& entry : ReadTree(out_)) {
    // An ASSERT, because the at() below would throw for a name that isn't in the tree.
    ASSERT_TRUE(expected.count(entry.first)) << kvtest::Utf8(entry.first);
    EXPECT_TRUE(expected.at(entry.first) == entry.second) << kvtest::Utf8(entry.first);
  }
  EXPECT_EQ(ReadTree(work_).count(L"out"), 1u);
  // The work folder must hold the out folder and its contents, nothing else: with 3 entries in out
  // it has 4.
  EXPECT_EQ(ReadTree(work_).size(), ReadTree(out_).size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Archives, Unzip7zDamagedTest,
                         ::testing::Values(L"truncated_half", L"truncated_tail", L"truncated_signature",
                                           L"crc_data", L"crc_header"));

struct HugeCase {
  const wchar_t* archive;
  const char* logged;
};

class Unzip7zHugeTest : public Unzip7zTest, public ::testing::WithParamInterface<HugeCase> {};

TEST_P(Unzip7zHugeTest, FailsWithoutTryingToHoldIt) {
  EXPECT_FALSE(UnzipEx(std::wstring(GetParam().archive) + L".7z"));
  // The limit is 64 MiB, so the sizes and counts that a header claims have to be judged before
  // memory is taken for them.
  EXPECT_LE(LastStats().peak_bytes, 64u << 20);
  EXPECT_TRUE(ReadTree(out_).empty());
  std::string log = LogText();
  EXPECT_NE(log.find(GetParam().logged), std::string::npos) << log;
}

// Oversized blocks and oversized entry counts are turned down with different messages, so the text
// also shows which check stopped the archive.
INSTANTIATE_TEST_SUITE_P(
    Headers, Unzip7zHugeTest,
    ::testing::Values(HugeCase{L"huge_block_5g", "more than this process may hold"},
                      HugeCase{L"huge_block_3g", "more than this process may hold"},
                      HugeCase{L"huge_block_1500m", "more than this process may hold"},
                      HugeCase{L"huge_entries_2g", "unsupported"},
                      HugeCase{L"huge_entries_200m", "asks for more memory than allowed"},
                      HugeCase{L"huge_entries_20m", "asks for more memory than allowed"}));

// ---- decoding pace ----

TEST_F(Unzip7zTest, BlocksOfAtMostOneMebibyteDecodeWithoutPauses) {
  ASSERT_TRUE(UnzipEx(L"small.7z"));
  Unzip7zStats stats = LastStats();
  // The two bounds guard the fixture itself: a tiny block would prove little, and one above 1 MiB
  // belongs to the next test.
  EXPECT_GT(stats.largest_block, 200000u);
  EXPECT_LE(stats.largest_block, 1u << 20);
  EXPECT_EQ(stats.pauses, 0u);
  EXPECT_EQ(stats.pause_us, 0u);
}

TEST_F(Unzip7zTest, LargerBlocksPauseOncePerPass) {
  WIN32_FILE_ATTRIBUTE_DATA info;
  ASSERT_TRUE(GetFileAttributesExW(Fixture(L"lzma.7z").c_str(), GetFileExInfoStandard, &info));
  // The low half of the size is enough for a fixture below 4 GiB.
  const uint32_t packed = info.nFileSizeLow;

  ASSERT_TRUE(UnzipEx(L"lzma.7z"));
  Unzip7zStats stats = LastStats();
  EXPECT_GT(stats.largest_block, 1u << 20);
  EXPECT_GE(stats.pauses, 1u);
  // Pauses are measured against packed bytes, one per 256 KiB, with two to spare: 1,000,000 packed
  // bytes give 3 + 2 = 5 at most.
  EXPECT_LE(stats.pauses, packed / (256 * 1024) + 2);
  // The time split counts the pauses as decoding, with what each Sleep(1)
  // really took, and the writes apart.
  EXPECT_GE(stats.decode_us, stats.pauses * 1000ull);
  // Asks for 900 microseconds per pause and not 1000, which leaves room for a Sleep(1) measured
  // slightly short.
  EXPECT_GE(stats.pause_us, stats.pauses * 900ull);
  EXPECT_LE(stats.pause_us, stats.decode_us);
  EXPECT_GT(stats.write_us, 0u);

  // Smaller passes: more pauses, the same bytes.
  SetUnzip7zPassBytesForTesting(64 * 1024);
  // Clearing the target makes sure that the final comparison sees files of this run. The folder
  // has to be made again, as the extraction won't do it.
  kvtest::RemoveTree(out_);
  ASSERT_TRUE(CreateDirectoryW(out_.c_str(), nullptr));
  ASSERT_TRUE(UnzipEx(L"lzma.7z"));
  Unzip7zStats split = LastStats();
  // The lower bound is half of the ideal count and the upper one has two to spare: 1 MiB of packed
  // data may pause 8 to 18 times.
  EXPECT_GE(split.pauses, packed / (128 * 1024));
  EXPECT_LE(split.pauses, packed / (64 * 1024) + 2);
  EXPECT_TRUE(ReadTree(out_) == Basic());

  // Still runs with the small pass size, so this shows that LZMA2 is paced as well.
  ASSERT_TRUE(UnzipEx(L"lzma2.7z"));
  EXPECT_GE(LastStats().pauses, 1u);
}

TEST_F(Unzip7zTest, BufferEntryPointIsPacedAndExact) {
  const std::string file = kvtest::ReadFileBytes(Fixture(L"words.lzma"));
  const std::string expected = kvtest::ReadFileBytes(Fixture(L"trees\\basic\\big\\words.txt"));
  // Guards the fixture: output of 1 MiB or less might decode without a single pause.
  ASSERT_GT(expected.size(), 1u << 20);
  std::string out;
  uint32_t pauses = 0;
  ASSERT_TRUE(DecodeLzmaAloneForTesting(file, &out, &pauses));
  EXPECT_TRUE(out == expected);
  EXPECT_GE(pauses, 1u);
  EXPECT_LE(pauses, file.size() / (256 * 1024) + 2);

  SetUnzip7zPassBytesForTesting(32 * 1024);
  ASSERT_TRUE(DecodeLzmaAloneForTesting(file, &out, &pauses));
  EXPECT_TRUE(out == expected);
  // Half of the ideal count for passes of 32 KiB, so passes that aren't quite filled don't fail
  // the test.
  EXPECT_GE(pauses, file.size() / (64 * 1024));

  std::string broken = file;
  // Changes one byte in the middle, far behind the header, so that the compressed data is hit and
  // not the sizes.
  broken[broken.size() / 2] ^= 0x55;
  // This format carries no checksum, so a damaged stream may still decode to the end. The test
  // therefore rules out only success together with the right text.
  EXPECT_FALSE(DecodeLzmaAloneForTesting(broken, &out, &pauses) && out == expected);
}

}  // namespace
