// The login API's records, result codes and their names, and the request
// identity text.
#include <windows.h>
#include <objbase.h>

#include <regex>
#include <set>
#include <string>
#include <thread>

#include "TestText.h"
#include "VrnApiFixture.h"
#include "VrnErrorCodes.h"
#include "VrnRecordImpl.h"
#include "gtest/gtest.h"

namespace logintest {
namespace {

// Kind 0 selects the start-up names and kind 1 the login names. A code its table lacks comes back
// as decimal digits, and any other kind gives an empty text. So 2011 has a name under kind 1 but
// prints as "2011" under kind 0, and 10001 does the reverse.
TEST(VrnErrorCodes, FormatNamesEachCodeOfItsTable) {
  VrnApi api{};
  std::string missing;
  ASSERT_TRUE(api.Load(&missing)) << missing;
  const struct {
    int kind;
    int code;
    const wchar_t* text;
  } rows[] = {
      {0, 0, L"E_INIT_VRN_SUCCESS"},
      {0, 10000, L"E_INIT_VRN_UNKNOWN_ERROR"},
      {0, 10001, L"E_INIT_VRN_CONNECT_TIMEOUT"},
      {0, 10002, L"E_INIT_VRN_CONNECT_WRAPER_ERROR"},
      {0, 10003, L"E_INIT_VRN_LOAD_VRNSDK_FAIL"},
      {0, 10004, L"E_INIT_VRN_GET_DLLGETCLASSOBJECT_FUNC_FAIL"},
      {0, 10005, L"E_INIT_VRN_START_VRNPROC_THREAD_FAIL"},
      {0, 10006, L"E_INIT_VRN_GET_VRNWRAPER_INSTANCEPTR_FAIL"},
      {0, 2011, L"2011"},  // a login-table name
      {0, -1, L"-1"},
      {1, 0, L"E_LOGIN_VRN_SUCCESS"},
      {1, 1, L"E_LOGIN_VRN_STATIC_VERIFY"},
      {1, 2, L"E_LOGIN_VRN_DYNAMIC_VERIFY"},
      {1, 3, L"E_LOGIN_VRN_PWD_ERR"},
      {1, 4, L"E_LOGIN_VRN_TICKET_ERR"},
      {1, 5, L"E_LOGIN_VRN_LOCKED"},
      {1, 6, L"E_LOGIN_VRN_FROZEN"},
      {1, 7, L"E_LOGIN_VRN_REJECT"},
      {1, 8, L"E_LOGIN_VRN_MOB_TOKEN_ERR"},
      {1, 9, L"E_LOGIN_VRN_HW_TOKEN_ERR"},
      {1, 10, L"E_LOGIN_VRN_PICCODE_ERR"},
      {1, 11, L"E_LOGIN_VRN_SEC_QUESTION_ERR"},
      {1, 12, L"12"},
      {1, 14, L"E_LOGIN_VRN_USER_NO_LOGIN_AUTH"},
      {1, 99, L"E_LOGIN_VRN_RETRY"},
      {1, 100, L"E_LOGIN_VRN_PARAM_ERR"},
      {1, 2001, L"E_LOGIN_VRN_WRAPER_LOGIN_CALL_FAIL"},
      {1, 2002, L"E_LOGIN_VRN_WRAPER_WAIT_LOGIN_REQ_RETURN_TIMEOUT"},
      {1, 2003, L"E_LOGIN_VRN_WRAPER_WAIT_LOGIN_REQ_RETURN_OCCUR_ERROR"},
      {1, 2004, L"E_LOGIN_VRN_WRAPER_POST_LOGIN_REQ_FAIL"},
      {1, 2005, L"E_LOGIN_VRN_WRAPER_VRN_IS_NOT_CONNECTED"},
      {1, 2010, L"E_LOGIN_VRN_WRAPER_POST_CONNECT_REQ_FAIL"},
      {1, 2011, L"E_INIT_VRN_CONNECT_WAITOBJ_ERROR"},
      {1, 2012, L"E_LOGIN_VRN_ILOGINVRNRESULT_POINTER_NULL"},
      {1, 2013, L"2013"},
      {1, 10001, L"10001"},
      {2, 0, L""},
      {-1, 3, L""},
  };
  for (const auto& row : rows) {
    // Comparing with a std::wstring checks the characters. The text is used up before the next
    // row's call overwrites the buffer.
    EXPECT_EQ(std::wstring(row.text), api.formatVrnWraperErrMsg(row.kind, row.code)) << row.kind << "/" << row.code;
  }
  // One buffer: the same pointer, the first text gone after the second call.
  const wchar_t* first = api.formatVrnWraperErrMsg(1, 3);
  const wchar_t* second = api.formatVrnWraperErrMsg(0, 0);
  // Both sides are plain pointers, so this compares addresses, not texts.
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::wstring(L"E_INIT_VRN_SUCCESS"), first);
}

TEST(VrnErrorCodes, TheWrapersMessagesAreItsOwnEnglishTexts) {
  const struct {
    const wchar_t* message;
    const wchar_t* text;
  } rows[] = {
      {kVrnMsgLoginCallFail, L"VrnLoginWraper call 'loginVrn' failed!"},
      {kVrnMsgLoginTimeout, L"VrnLoginWraper wait login req return timeout!"},
      {kVrnMsgLoginWaitError, L"VrnLoginWraper wait login req return occur error!"},
      {kVrnMsgNotConnected, L"VrnLoginWraper is not connect vrn!"},
      {kVrnMsgExchangeTimeout, L"VrnLoginWraper wait exchange code req return timeout!"},
      {kVrnMsgExchangeWaitError, L"VrnLoginWraper wait exchange code req return occur error!"},
      {kVrnMsgExchangeCallFail, L"VrnLoginWraper call 'exchangeCode' failed!"},
  };
  // Without the std::wstring on one side, two pointers would be compared and equal texts could
  // still fail.
  for (const auto& row : rows) EXPECT_EQ(std::wstring(row.text), row.message);
}

TEST(VrnRequestId, IsAGuidInHexOrTheLocalTime) {
  const GUID g = {0x0A1B2C3D, 0x4E5F, 0x0607, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
  // Each field keeps its full width and leading zeros in upper-case hex: 0x0607 becomes 0607, and
  // the last eight bytes follow in array order.
  EXPECT_EQ(L"0A1B2C3D4E5F06078091A2B3C4D5E6F7", RequestIdFromGuid(g));
  SYSTEMTIME t = {};
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 7;
  t.wDayOfWeek = 4;  // not written
  t.wHour = 9;
  t.wMinute = 5;
  t.wSecond = 2;
  t.wMilliseconds = 41;
  // Zero padding keeps the length at 17: 2024, 03, 07, 09, 05, 02, then three digits for the
  // milliseconds, 041.
  EXPECT_EQ(L"20240307090502041", RequestIdFromTime(t));
  std::set<std::wstring> made;
  for (int i = 0; i < 50; ++i) made.insert(MakeRequestId());
  // The set drops duplicates, so 50 entries mean that all fifty ids differ.
  EXPECT_EQ(50u, made.size());
  // The 32 hex digits also show that the GUID form was used, as the time form has only 17 digits.
  EXPECT_TRUE(std::regex_match(kvtest::Utf8(*made.begin()), std::regex("[0-9A-F]{32}")));
}

// COM initialisation is counted per thread, so each half runs on a fresh thread and hands its
// finding out through "again".
TEST(VrnRequestId, LeavesACallerInAnotherApartmentInItsApartment) {
  // A thread in the multi-threaded apartment: the id's own initialisation
  // fails there and must not be undone.
  HRESULT again = E_FAIL;
  std::thread([&] {
    // A failed ASSERT leaves only this lambda; "again" then still holds E_FAIL and the check after
    // the join fails too.
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    EXPECT_EQ(32u, MakeRequestId().size());
    // S_FALSE also counts as a successful initialisation and needs its own CoUninitialize, hence
    // the two calls below.
    again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // S_FALSE: still initialised
    if (SUCCEEDED(again)) CoUninitialize();
    CoUninitialize();
  }).join();
  EXPECT_EQ(S_FALSE, again);
  // A thread with nothing initialised is left that way.
  std::thread([&] {
    MakeRequestId();
    // S_OK is given only for the first initialisation on a thread, so one left behind by
    // MakeRequestId would show here as another result.
    again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(again)) CoUninitialize();
  }).join();
  EXPECT_EQ(S_OK, again);
}

// EXPECT_STREQ tells an empty string from a null pointer, so a fresh record must return real empty
// texts. Only the picture bytes start as null.
TEST(VrnRecords, StartEmptyAndCopyTheirPictureBytes) {
  ILoginVrnResultImpl result;
  EXPECT_EQ(0, result.GetResultCode());
  EXPECT_STREQ(L"", result.GetMessage());
  EXPECT_EQ(0u, result.GetLoginData()->GetUid());
  EXPECT_STREQ(L"", result.GetLoginData()->GetCookie());
  EXPECT_EQ(nullptr, result.GetPicCodeInfo()->GetPicData());
  EXPECT_STREQ(L"", result.GetOtpCode()->GetRequestId());

  IPicCodeInfo2Impl picture;
  const unsigned char bytes[] = {1, 2, 3, 4};
  picture.SetPicData(bytes, 4);
  // This must end the test on failure, because the data is indexed below.
  ASSERT_EQ(4u, picture.GetPicSize());
  EXPECT_NE(bytes, picture.GetPicData());  // a copy of its own
  EXPECT_EQ(3, picture.GetPicData()[2]);
  const struct {
    const unsigned char* data;
    uint32_t size;
  } empties[] = {{nullptr, 4}, {bytes, 0}};
  for (const auto& e : empties) {
    // Filled first, so that the next call has something to clear. A null pointer or a zero size is
    // enough on its own to empty the record.
    picture.SetPicData(bytes, 4);
    picture.SetPicData(e.data, e.size);
    EXPECT_EQ(nullptr, picture.GetPicData());
    EXPECT_EQ(0u, picture.GetPicSize());
  }
}

TEST(VrnRecords, AnInstanceListAnswersOnlyWithinItsCount) {
  ITzInstanceListImpl list;
  // Reset states how many rows are expected; the list is complete once that many have been
  // appended.
  list.Reset(2);
  EXPECT_FALSE(list.IsComplete());
  const std::wstring texts[5] = {L"a", L"b", L"c", L"d", L"e"};
  list.Append(7, texts);
  list.Append(8, texts);
  EXPECT_TRUE(list.IsComplete());
  EXPECT_EQ(2, list.GetCount());
  EXPECT_EQ(8u, list.GetNumber(1));
  EXPECT_STREQ(L"e", list.GetText5(0));
  // With two rows the valid indexes are 0 and 1; these are the nearest ones outside. They answer
  // with 0 and empty texts, not null.
  for (int index : {-1, 2}) {
    EXPECT_EQ(0u, list.GetNumber(index));
    EXPECT_STREQ(L"", list.GetText1(index));
    EXPECT_STREQ(L"", list.GetText5(index));
  }
  // Reset also drops the two old rows, and a list that expects none is complete at once.
  list.Reset(0);
  EXPECT_EQ(0, list.GetCount());
  EXPECT_TRUE(list.IsComplete());
}

}  // namespace
}  // namespace logintest
