// The login identity: the cookie text split into fields, the identity each
// login type gives, the counters, and the handler of user information for
// other users (the own user's update runs against the real service in
// UserInfoMgrTests).
#include <cctype>
#include <map>
#include <string>

#include "Bundle.h"
#include "EventGlobal.h"
#include "KvString.h"
#include "LoginUserInfo.h"
#include "gtest/gtest.h"

namespace {

using Fields = std::map<std::wstring, std::wstring>;

// Every field, read back through the public accessor: the keys a case
// expects, plus the default version where the case does not replace it.
void ExpectFields(LoginUserInfo* login, const Fields& expected, const std::wstring& cookie) {
  // The false asks for the stored text as it is, still URL-encoded, so the expected values are
  // compared before decoding.
  for (const auto& field : expected) {
    EXPECT_EQ(field.second, login->GetCookieField(field.first, false)) << "key " << field.first;
  }
  // The cookie text holds exactly these fields, in key order.
  std::map<std::wstring, std::wstring> all = expected;
  // emplace does nothing when the key is there, so a case that lists its own "tzgVer", such as
  // 9.9, keeps it and the others get the default.
  all.emplace(L"tzgVer", L"5.0.2.24");
  // The loop above can't notice a field nobody expected; comparing the whole text does.
  EXPECT_EQ(KVBASE::GetCookieString(all), cookie);
}

// LoginUserInfo is one object for the whole process, so it is put back both before and after a
// test, and no state passes to or from other tests.
class LoginUserInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override { Fresh(); }
  static void Fresh() {
    LoginUserInfo* login = LoginUserInfo::GetInstance();
    login->Reset();
    // Reset leaves the login counter and the access token alone, so both are cleared by hand here.
    login->SetLoginCountForTesting(0);
    login->SetAccessToken(L"");
  }
  LoginUserInfo* login_ = LoginUserInfo::GetInstance();
};

TEST_F(LoginUserInfoTest, AFreshIdentityIsAGuestWithTheDefaultVersion) {
  EXPECT_EQ(LoginUserInfo::kGuest, login_->GetLoginType());
  EXPECT_EQ(L"0", login_->GetTzUid());
  EXPECT_FALSE(login_->IsLogined());
  EXPECT_EQ(L"guest", login_->GetUserName());
  EXPECT_EQ(L"guest", login_->GetNickName());
  EXPECT_FALSE(login_->IsFirstLogin());
  EXPECT_FALSE(login_->IsNewRegistAccount());
  EXPECT_EQ(L"", login_->GetTzImId());
  EXPECT_EQ(L"", login_->GetAccessToken());
  EXPECT_EQ(L"tzgVer=5.0.2.24", login_->GetCookieString());
}

struct SplitCase {
  const char* what;
  const wchar_t* text;
  Fields fields;  // besides "tzgVer" = "5.0.2.24", unless a case replaces it
};

// Takes the clean identity from the fixture and one row from the table, so SetUp and TearDown run
// around every row.
class CookieSplit : public LoginUserInfoTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(CookieSplit, GivesExactlyTheCompletePairs) {
  const SplitCase& c = GetParam();
  login_->SetCookieField(L"left", L"over");  // every earlier field goes
  login_->SetCookieString(c.text);
  // A missing field and an empty one both read as "", so the proof that "left" is gone is the text
  // comparison in ExpectFields.
  EXPECT_EQ(L"", login_->GetCookieField(L"left", false));
  ExpectFields(login_, c.fields, login_->GetCookieString());
}

// Spaces go everywhere, even inside a value: "username = al ice" gives "alice". A part without =
// is dropped, a repeated key keeps its last value (tzuid 5, then 6, gives 6), and only the first =
// splits, so "c=x=y" is c with "x=y".
INSTANTIATE_TEST_SUITE_P(
    Texts, CookieSplit,
    ::testing::Values(
        SplitCase{"empty", L"", {}},
        SplitCase{"spaces and a last part without =",
                  L" tzuid = 1001 ; username = al ice ;trailing",
                  {{L"tzuid", L"1001"}, {L"username", L"alice"}}},
        SplitCase{"a stray word before a pair, a key twice, the version replaced",
                  L"junk;tzuid=5; tzuid=6;tzgVer=9.9",
                  {{L"tzuid", L"6"}, {L"tzgVer", L"9.9"}}},
        SplitCase{"a value holding =", L"c=x=y;d=", {{L"c", L"x=y"}, {L"d", L""}}},
        SplitCase{"an empty key", L"=v;a=b", {{L"", L"v"}, {L"a", L"b"}}},
        SplitCase{"tabs stay", L"a=\tb", {{L"a", L"\tb"}}},
        SplitCase{"keys keep their case", L"TzUid=7", {{L"TzUid", L"7"}}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so "a value holding =" becomes
      // "a_value_holding__". Two texts that differ only in other characters would collide.
      for (const char* p = info.param.what; *p; ++p) name += isalnum(*p) ? *p : '_';
      return name;
    });

// The cookie is written in its encoded form, while user and nick are the decoded texts the
// accessors should give.
struct IdentityCase {
  const char* what;
  int type;
  const wchar_t* cookie;
  const wchar_t* tzuid;
  bool logined;
  const wchar_t* user;
  const wchar_t* nick;
};

class Identity : public LoginUserInfoTest, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(Identity, FollowsTheLoginType) {
  const IdentityCase& c = GetParam();
  login_->SetLoginType(c.type);
  login_->SetCookieString(c.cookie);
  EXPECT_EQ(c.tzuid, login_->GetTzUid());
  EXPECT_EQ(c.logined, login_->IsLogined());
  EXPECT_EQ(c.user, login_->GetUserName());
  EXPECT_EQ(c.nick, login_->GetNickName());
  // The IM number is read whatever the type.
  EXPECT_EQ(L"77", login_->GetTzImId());
}

// An identity counts as logged in only with a tzuid that is neither missing nor "0", and the key's
// case matters: "TZUID=5" reads as no id. Type 2 takes the nick from tznickname and type 3 from
// newqq_nickname; without that field the user name stands in, so the qq row with tznickname "x"
// answers "q".
INSTANTIATE_TEST_SUITE_P(
    Types, Identity,
    ::testing::Values(
        IdentityCase{"guest_with_a_cookie", 1, L"tzuid=5;username=u;tzimid=77", L"0", false,
                     L"guest", L"guest"},
        IdentityCase{"account", 2,
                     L"tzuid=1001;username=al%20ice;tznickname=%E7%88%B1;tzimid=77", L"1001",
                     true, L"al ice", L"\u7231"},
        IdentityCase{"account_without_tzuid", 2, L"username=a;tzimid=77", L"", false, L"a", L"a"},
        IdentityCase{"account_tzuid_0", 2, L"tzuid=0;username=a;tzimid=77", L"0", false, L"a",
                     L"a"},
        IdentityCase{"account_tzuid_in_other_case", 2, L"TZUID=5;username=a;tzimid=77", L"",
                     false, L"a", L"a"},
        IdentityCase{"account_without_nick", 2, L"tzuid=1;username=b%21;tzimid=77", L"1", true,
                     L"b!", L"b!"},
        IdentityCase{"account_without_nick_or_name", 2, L"tzuid=1;tzimid=77", L"1", true, L"",
                     L""},
        IdentityCase{"qq", 3, L"tzuid=9;username=q;newqq_nickname=Q%26Q;tzimid=77", L"9", true,
                     L"q", L"Q&Q"},
        IdentityCase{"qq_ignores_the_account_nick", 3, L"tzuid=9;username=q;tznickname=x;tzimid=77",
                     L"9", true, L"q", L"q"}),
    [](const ::testing::TestParamInfo<IdentityCase>& info) { return info.param.what; });

TEST_F(LoginUserInfoTest, NickAndImNumberAreStoredAsTheCookieCarriesThem) {
  login_->SetLoginType(LoginUserInfo::kTzAccount);
  login_->SetCookieString(L"tzuid=1;username=u");
  // The space and the semicolon would be lost or split the field if the nick were stored
  // unencoded.
  login_->SetNickName(L"爱 丽;丝");
  // The leading zeros show that the number is kept as text.
  login_->SetTzImId(L"00123");
  EXPECT_EQ(KVBASE::URLEncode(std::wstring(L"爱 丽;丝")), login_->GetCookieField(L"tznickname", false));
  EXPECT_EQ(L"爱 丽;丝", login_->GetCookieField(L"tznickname", true));
  EXPECT_EQ(L"爱 丽;丝", login_->GetNickName());
  EXPECT_EQ(L"00123", login_->GetTzImId());
  // The cookie text reads back into the same fields.
  const std::wstring text = login_->GetCookieString();
  // Setting the text drops all earlier fields, so the nick read next can only come from the text
  // itself.
  login_->SetCookieString(text);
  EXPECT_EQ(L"爱 丽;丝", login_->GetNickName());
  EXPECT_EQ(text, login_->GetCookieString());
}

TEST_F(LoginUserInfoTest, CountsLoginsAndResetKeepsCounterAndToken) {
  EXPECT_FALSE(login_->IsFirstLogin());
  login_->IncLoginCount();
  // The first login is a count of exactly 1: 0 and 2 both answer false.
  EXPECT_TRUE(login_->IsFirstLogin());
  login_->IncLoginCount();
  EXPECT_FALSE(login_->IsFirstLogin());

  // Everything is moved off its default first, so that the checks after Reset can tell a cleared
  // value from one never set.
  login_->SetLoginType(LoginUserInfo::kQQAccount);
  login_->SetNewRegistAccount(true);
  login_->SetAccessToken(L"t-1");
  login_->SetCookieString(L"tzuid=3;username=x");
  login_->Reset();
  EXPECT_EQ(LoginUserInfo::kGuest, login_->GetLoginType());
  EXPECT_FALSE(login_->IsNewRegistAccount());
  EXPECT_EQ(L"tzgVer=5.0.2.24", login_->GetCookieString());
  EXPECT_EQ(L"t-1", login_->GetAccessToken());
  // The count goes from 2 to 3. Had Reset cleared it, it would now be 1 and the next check would
  // see a first login.
  login_->IncLoginCount();
  EXPECT_FALSE(login_->IsFirstLogin());  // the third login
}

TEST_F(LoginUserInfoTest, UserInformationOfAnotherUserChangesNothing) {
  login_->SetLoginType(LoginUserInfo::kTzAccount);
  login_->SetCookieString(L"tzuid=1001;username=a;tznickname=old;tzimid=5");
  const std::wstring before = login_->GetCookieString();
  // A different id, an empty one and the own id with a trailing space: the match must be exact,
  // without trimming.
  for (const wchar_t* other : {L"1002", L"", L"1001 "}) {
    Bundle update;
    update.putStringW(L"tzuid", other);
    EventGlobal::fireEvent("GSEVT_USERINFOUPDATED", &update);
    EXPECT_EQ(before, login_->GetCookieString()) << other;
  }
  // Without a hall object the own id finds no manager to ask: nothing
  // changes either.
  Bundle own;
  own.putStringW(L"tzuid", L"1001");
  // Called directly rather than through the event, to see the return value: true even though
  // nothing was updated.
  EXPECT_TRUE(login_->OnReceiveTzNickAndSoOn(nullptr, own));
  EXPECT_EQ(before, login_->GetCookieString());
}

TEST_F(LoginUserInfoTest, TestIdentitiesGoThroughTheRealFields) {
  login_->SetIdentityForTesting(LoginUserInfo::kTzAccount, L"a b", L"42");
  EXPECT_EQ(L"a%20b", login_->GetCookieField(L"username", false));
  EXPECT_EQ(L"42", login_->GetTzUid());
  login_->SetCookieStringForTesting(L"sid=1");
  // Unlike SetCookieString, this setter keeps the identity fields set before it. The fields come
  // out in key order, so "tzgVer" stands before "tzuid".
  EXPECT_EQ(L"sid=1; tzgVer=5.0.2.24; tzuid=42; username=a%20b", login_->GetCookieString());
  login_->SetIdentityForTesting(LoginUserInfo::kGuest, L"", L"");
  EXPECT_EQ(L"0", login_->GetTzUid());
  // Going back to a guest also removes the added "sid", leaving only the default version.
  EXPECT_EQ(L"tzgVer=5.0.2.24", login_->GetCookieString());
}

}  // namespace
