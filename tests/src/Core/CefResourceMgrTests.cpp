/*
 * Drives CefResourceMgr through its list file: each case writes XML into the configuration folder
 * or the resource folder, queries a new manager, and looks at its loaded flag and item map.
 * Reading is put off until a query such as IsResourceReady or EnsureLoaded, so the files must be
 * in place before that call, not before the manager is built. A successful read is kept for the
 * manager's life, while a failed one leaves the map empty and is tried again.
 */
#include "CefResourceMgr.h"

#include <windows.h>

#include <string>

#include "ChildProcess.h"
#include "QnPath.h"
#include "TempDataRoot.h"
#include "gtest/gtest.h"

namespace {

std::string Xml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + body;
}

class CefResourceTest : public ::testing::Test {
 protected:
  static std::wstring ConfigCopy() { return KVBASE::QnPath::getTzGameConfigPathEx(L"cefresource.xml"); }
  // The resource folder's copy: its name has a blank before ".xml".
  static std::wstring ResCopy() {
    return KVBASE::QnPath::getTzGameResPathEx(L"layout\\config\\cefresource .xml");
  }
  // A fatal assertion leaves only the function it stands in, so after a failed write the calling
  // test records the failure and runs on.
  static void Put(const std::wstring& path, const std::string& body) {
    ASSERT_TRUE(kvtest::WriteFileBytes(path, body));
  }

  // The framework builds a new fixture for each test, so the root exists before the test body
  // starts and outlives every manager in it.
  kvtest::TempDataRoot root_;
};

TEST_F(CefResourceTest, AnswersItsClassInformationAndWaitsForItsFirstUse) {
  // A loadable list is present, so IsLoaded staying false after Init shows that Init does not
  // read, rather than that it found nothing.
  Put(ResCopy(), Xml("<root><resources><item id=\"a\"/></resources></root>"));
  CefResourceMgr mgr;
  EXPECT_STREQ(L"CefResourceMgr", mgr.V_GetClassName());
  EXPECT_EQ(137, mgr.V_GetClassType());
  EXPECT_TRUE(mgr.IsClass(L"cefresourcemgr"));
  EXPECT_TRUE(mgr.Init());
  EXPECT_FALSE(mgr.IsLoaded());  // start-up reads nothing
  EXPECT_TRUE(mgr.Uninit());
  EXPECT_TRUE(mgr.GetItems().empty());
}

TEST_F(CefResourceTest, ReadsEveryAttributeAndKeysItemsById) {
  // Six elements give four entries: the two "dup" items share one key, the "other" element is not
  // an item, and the item without an id counts.
  Put(ResCopy(),
      Xml("<root><resources>"
          "<item id=\"core\" path=\"browser\\core\" url=\"http://h/core.7z\" zip=\"1\" md5=\"ABC\" "
          "filename=\"core.7z\" verify_file=\"core.dll\"/>"
          "<item id=\"plain\" zip=\"true\"/>"
          "<item id=\"dup\" url=\"first\"/><item id=\"dup\" url=\"second\"/>"
          "<item url=\"no id\"/>"
          "<other id=\"skipped\"/>"
          "</resources></root>"));
  CefResourceMgr mgr;
  EXPECT_TRUE(mgr.IsResourceReady(L"whatever"));  // the id itself is not consulted
  ASSERT_TRUE(mgr.IsLoaded());
  EXPECT_EQ(4u, mgr.GetItems().size());

  CefResourceItem core;
  ASSERT_TRUE(mgr.GetItem(L"core", core));
  EXPECT_EQ(L"core", core.id);
  EXPECT_EQ(L"browser\\core", core.path);
  EXPECT_EQ(L"http://h/core.7z", core.url);
  EXPECT_EQ(L"ABC", core.md5);
  EXPECT_EQ(L"core.7z", core.filename);
  EXPECT_EQ(L"core.dll", core.verify_file);
  EXPECT_TRUE(core.zip);

  CefResourceItem plain;
  ASSERT_TRUE(mgr.GetItem(L"plain", plain));
  EXPECT_FALSE(plain.zip);  // "true" is not "1"
  EXPECT_EQ(L"", plain.path);
  EXPECT_EQ(L"", plain.verify_file);

  CefResourceItem dup;
  ASSERT_TRUE(mgr.GetItem(L"dup", dup));
  EXPECT_EQ(L"second", dup.url);  // the later one replaces the earlier

  CefResourceItem unnamed;
  ASSERT_TRUE(mgr.GetItem(L"", unnamed));  // an empty id is a key like any other
  EXPECT_EQ(L"no id", unnamed.url);
  EXPECT_FALSE(mgr.GetItem(L"skipped", unnamed));
}

TEST_F(CefResourceTest, TheConfigurationFolderCopyComesFirstAndTheResourceCopyNeedsItsBlank) {
  Put(ResCopy(), Xml("<root><resources><item id=\"from_res\"/></resources></root>"));
  Put(ConfigCopy(), Xml("<root><resources><item id=\"from_config\"/></resources></root>"));
  {
    // This manager has its own scope because a loaded list is kept: the check after the deletions
    // needs a manager that has read nothing yet.
    CefResourceMgr mgr;
    ASSERT_TRUE(mgr.EnsureLoaded());
    EXPECT_EQ(1u, mgr.GetItems().count(L"from_config"));
    // The two files are not merged: once the configuration copy is read, the resource copy adds
    // nothing.
    EXPECT_EQ(0u, mgr.GetItems().count(L"from_res"));
  }
  ASSERT_TRUE(DeleteFileW(ConfigCopy().c_str()));
  ASSERT_TRUE(DeleteFileW(ResCopy().c_str()));
  // Without the blank the resource folder's file is not the list.
  Put(KVBASE::QnPath::getTzGameResPathEx(L"layout\\config\\cefresource.xml"),
      Xml("<root><resources><item id=\"no_blank\"/></resources></root>"));
  CefResourceMgr mgr;
  EXPECT_FALSE(mgr.EnsureLoaded());
  EXPECT_TRUE(mgr.GetItems().empty());
}

TEST_F(CefResourceTest, AMissingOrBrokenListIsTriedAgainOnTheNextQuery) {
  struct Row {
    const char* name;
    std::string body;
  } rows[] = {
      {"not xml", "<root><resources><item"},
      {"no root", Xml("<list><resources/></list>")},
      {"no resources", Xml("<root><item id=\"a\"/></root>")},
  };
  // One manager goes through every row and the final good file, so a failure that was remembered
  // would show in the last queries.
  CefResourceMgr mgr;
  EXPECT_FALSE(mgr.IsResourceReady(L"a")) << "no file";
  for (const Row& r : rows) {
    Put(ResCopy(), r.body);
    EXPECT_FALSE(mgr.IsResourceReady(L"a")) << r.name;
    EXPECT_FALSE(mgr.IsLoaded()) << r.name;
    EXPECT_TRUE(mgr.GetItems().empty()) << r.name;
  }
  Put(ResCopy(), Xml("<root><resources><item id=\"a\"/></resources></root>"));
  EXPECT_TRUE(mgr.IsResourceReady(L"a"));
  EXPECT_EQ(1u, mgr.GetItems().size());
  // Once loaded the list is kept, also when the file goes bad later.
  Put(ResCopy(), "broken");
  EXPECT_TRUE(mgr.IsResourceReady(L"a"));
  EXPECT_EQ(1u, mgr.GetItems().size());
}

TEST_F(CefResourceTest, TheShippedListLoads) {
  const std::string shipped =
      kvtest::ReadFileBytes(kvtest::BinDir() + L"KvRes\\layout\\config\\cefresource .xml");
  ASSERT_FALSE(shipped.empty());
  Put(ResCopy(), shipped);
  CefResourceMgr mgr;
  ASSERT_TRUE(mgr.IsResourceReady(L""));
  EXPECT_FALSE(mgr.GetItems().empty());
  // Stricter than the manager, which accepts an empty id and a missing url: the shipped list may
  // hold neither.
  for (const auto& entry : mgr.GetItems()) {
    EXPECT_FALSE(entry.first.empty());
    EXPECT_FALSE(entry.second.url.empty()) << entry.first;
  }
}

}  // namespace
