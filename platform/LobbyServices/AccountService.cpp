// The account service: accounts with the SHA-1 digest text of their
// passwords, logins by password, ticket and further verification, SMS,
// exchange and picture codes, registration, and a scripted mode for tests.
//
// Every handler runs on one of the server's threads; the service's state is
// guarded by one lock, which no handler holds while it sleeps. Nothing it
// prints carries a digest, ticket, token or code: the server's own log line
// names the path alone, and the bodies are never printed.
#include "AccountService.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "LobbyJson.h"
#include "LobbyText.h"
#include "httplib.h"

namespace {

using namespace lobby;

// Result codes of the account service (the SDK's login table).
enum Code {
  // The handlers put one of these in the code field of the JSON body. HTTP status 200 covers both
  // success and a handler's own refusal, so a caller has to read code to tell them apart. Other
  // statuses come from the wrapper in Route: 400 for a malformed body, and 403, 500 or 503 for
  // scripted behaviour.
  kOk = 0,
  kStaticVerify = 1,
  kDynamicVerify = 2,
  kWrongPassword = 3,
  kWrongTicket = 4,
  kLocked = 5,
  kFrozen = 6,
  kRejected = 7,
  kWrongPhoneToken = 8,
  kWrongHardwareToken = 9,
  kWrongPicCode = 10,
  kWrongSecAnswer = 11,
  kNoLoginAuth = 14,
  kBadParams = 100,
};

// What Connect offers a new session, less those the script refuses. The names must equal the op
// strings given to post in Route, since Refused compares them as text. The connect and ticket
// routes are not listed, so a client never learns of them here.
const char* const kOperations[] = {"login", "sms", "exchange", "piccode", "register", "disconnect"};

// One user, kept in accounts_ under the lower-case name while name keeps its spelling for answers.
// The three flags are tested after the credentials, so a wrong password is reported as such even
// for a locked account.
struct Account {
  std::string name;    // as registered; looked up without regard to case
  std::string digest;  // lower-case SHA-1 hex of the password
  std::string nick, cellphone, phone_token, hardware_token, question, answer;
  unsigned long long uid = 0, tzid = 0;
  bool locked = false, frozen = false, barred = false;
  int failures = 0;          // wrong passwords in a row
  std::string access_token;  // of the last login
};

// A login right for one account, stored under the ticket text. The steady clock keeps the lifetime
// independent of changes to the system time.
struct Ticket {
  std::string account;
  std::chrono::steady_clock::time_point expires;
};

// One scripted behaviour: what the next count requests of op (or of any
// op, "*") meet. count -1: until the script is replaced.
struct Step {
  std::string op, mode;
  int ms = 0;
  int count = -1;
};

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// A SHA-1 digest is 20 bytes, hence 40 hex digits. Upper case passes too, so callers apply Lower
// first to make stored digests comparable as plain text.
bool IsDigestText(const std::string& text) {
  return text.size() == 40 &&
         std::all_of(text.begin(), text.end(), [](char c) { return isxdigit(static_cast<unsigned char>(c)); });
}

// Percent-encodes every byte outside the unreserved URL characters. A space becomes %20, not a
// plus sign, and a two-byte UTF-8 letter such as C3 A9 becomes %C3%A9: for C3 the high half 12
// picks C and the low half picks 3.
std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The first call only measures, the second fills. The length is passed explicitly, so no
// terminator is counted. Empty or unconvertible input gives n = 0 and an empty result.
std::wstring Wide(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

// A PNG of the code's characters over a few noise lines, drawn with GDI+;
// empty when GDI+ fails.
std::string DrawPicture(const std::string& code, unsigned seed) {
  // GDI+ needs one start-up per process before any of its objects exist. The token is not kept, so
  // GDI+ stays started until the process ends, and a failed start is remembered in ok and not
  // tried again.
  static std::once_flag started;
  static bool ok = false;
  std::call_once(started, [] {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    ok = Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  });
  if (!ok) return std::string();
  static std::mutex drawing;
  std::lock_guard<std::mutex> hold(drawing);
  std::string png;
  {
    Gdiplus::Bitmap bitmap(96, 36, PixelFormat32bppARGB);
    Gdiplus::Graphics g(&bitmap);
    g.Clear(Gdiplus::Color(255, 240, 244, 250));
    std::minstd_rand noise(seed);
    for (int i = 0; i < 6; ++i) {
      // Red and green fall in 150 to 229, which fits a colour byte and stays paler than the text,
      // so the lines don't hide the characters.
      Gdiplus::Pen pen(Gdiplus::Color(255, 150 + noise() % 80, 150 + noise() % 80, 200), 1.0f);
      g.DrawLine(&pen, static_cast<int>(noise() % 96), static_cast<int>(noise() % 36),
                 static_cast<int>(noise() % 96), static_cast<int>(noise() % 36));
    }
    Gdiplus::FontFamily family(L"Arial");
    Gdiplus::Font font(family.IsAvailable() ? &family : Gdiplus::FontFamily::GenericSansSerif(), 20.0f,
                       Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    Gdiplus::SolidBrush brush(Gdiplus::Color(255, 30, 40, 90));
    const std::wstring text = Wide(code);
    g.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, Gdiplus::PointF(8.0f, 5.0f), &brush);
    // {557CF406-1A04-11D3-9A73-0000F81EF32E}: the PNG encoder.
    const CLSID png_encoder = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    IStream* stream = nullptr;
    // TRUE ties the memory block to the stream, so the Release below frees it as well.
    if (CreateStreamOnHGlobal(nullptr, TRUE, &stream) != S_OK) return std::string();
    if (bitmap.Save(stream, &png_encoder, nullptr) == Gdiplus::Ok) {
      STATSTG stat = {};
      stream->Stat(&stat, STATFLAG_NONAME);
      png.resize(static_cast<size_t>(stat.cbSize.QuadPart));
      LARGE_INTEGER zero = {};
      // Saving leaves the stream position after the written bytes. Without going back to the
      // start, Read would find nothing.
      stream->Seek(zero, STREAM_SEEK_SET, nullptr);
      ULONG read = 0;
      if (!png.empty()) stream->Read(&png[0], static_cast<ULONG>(png.size()), &read);
      // Trims the string to what was really read, so a short read leaves no zero bytes at its end.
      png.resize(read);
    }
    stream->Release();
  }
  return png;
}

class AccountService {
 public:
  explicit AccountService(const std::string& data_dir) { Load(data_dir + "/account/accounts.json"); }

  // Binds paths to handler methods. Each POST route made by post runs the same steps: parse the
  // body, meet the script, then call the handler with the body and the session header. The two
  // test routes bypass the script, so a script that fails every operation can still be replaced.
  void Route(httplib::Server& server) {
    auto post = [this, &server](const char* path,
                                Json (AccountService::*handler)(const JsonValue&, const std::string&),
                                const std::string& op) {
      // The handler and op are captured by copy because post's parameters are gone when a request
      // arrives. The captured this pointer means the service must outlive the server's handlers.
      server.Post(path, [this, handler, op](const httplib::Request& req, httplib::Response& res) {
        rapidjson::Document body;
        if (!ParseObject(req.body, &body)) {
          Reply(res, 400, Failure(kBadParams, "the request is not a JSON object"));
          return;
        }
        // Asked only after the body has parsed, so a malformed request doesn't use up a counted
        // step. A mode that none of the tests below knows lets the request through as normal.
        const std::string mode = Scripted(op);
        if (mode == "error") return Reply(res, 500, Json::Object().Set("error", "scripted error"));
        if (mode == "silence") {
          Silence();
          return Reply(res, 503, Json::Object().Set("error", "scripted silence"));
        }
        // A refused connect goes on to its handler, which answers with status 200 and kRejected in
        // the body instead of a 403.
        if (mode == "refuse" && op != "connect") return Reply(res, 403, Failure(kRejected, "refused"));
        Reply(res, 200, (this->*handler)(body, req.get_header_value("X-Vrn-Session")));
      });
    };
    post("/vrn/connect", &AccountService::Connect, "connect");
    post("/vrn/disconnect", &AccountService::Disconnect, "disconnect");
    post("/vrn/login", &AccountService::Login, "login");
    post("/vrn/sms", &AccountService::Sms, "sms");
    post("/vrn/exchange", &AccountService::Exchange, "exchange");
    post("/vrn/piccode", &AccountService::PicCode, "piccode");
    post("/vrn/register", &AccountService::Register, "register");
    post("/vrn/ticket", &AccountService::IssueTicket, "ticket");
    server.Post("/vrn/test/script", [this](const httplib::Request& req, httplib::Response& res) {
      rapidjson::Document body;
      if (!ParseObject(req.body, &body)) return Reply(res, 400, Json::Object().Set("code", kBadParams));
      SetScript(body);
      Reply(res, 200, Json::Object().Set("code", kOk));
    });
    server.Get("/vrn/test/outbox", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard<std::mutex> hold(lock_);
      Reply(res, 200, Json::Object().Set("sms", last_sms_));
    });
  }

 private:
  static void Reply(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.Dump(), "application/json");
  }

  // Runs from the constructor, before any route exists, so it takes no lock. A missing or
  // malformed file leaves the service running without accounts; registration can still add some.
  void Load(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      std::printf("account service: no accounts file %s\n", path.c_str());
      return;
    }
    std::stringstream text;
    text << file.rdbuf();
    rapidjson::Document doc;
    if (!ParseObject(text.str(), &doc)) {
      std::printf("account service: %s is not a JSON object; no accounts\n", path.c_str());
      return;
    }
    for (const auto& app : Items(doc, "apps").GetArray()) {
      // With no apps listed the set stays empty, and Connect then accepts every application id.
      if (app.IsString()) apps_.insert(AsText(app));
    }
    picture_after_ = static_cast<int>(Integer(doc, "picture_after_failures", 3));
    for (const auto& a : Items(doc, "accounts").GetArray()) {
      if (!a.IsObject()) continue;
      Account acc;
      acc.name = Text(a, "account");
      acc.digest = Lower(Text(a, "password"));
      if (acc.name.empty() || !IsDigestText(acc.digest)) {
        std::printf("account service: an entry without account or digest text was skipped\n");
        continue;
      }
      acc.uid = Unsigned(a, "uid");
      acc.tzid = Unsigned(a, "tzid");
      acc.nick = Text(a, "nick");
      acc.cellphone = Text(a, "cellphone");
      acc.phone_token = Text(a, "phone_token");
      acc.hardware_token = Text(a, "hardware_token");
      acc.question = Text(a, "question");
      acc.answer = Text(a, "answer");
      acc.locked = Flag(a, "locked");
      acc.frozen = Flag(a, "frozen");
      acc.barred = Flag(a, "barred");
      // Keyed without regard to case, so of two entries named Anna and ANNA the later one replaces
      // the earlier.
      accounts_[Lower(acc.name)] = acc;
    }
    std::printf("account service: %u accounts\n", static_cast<unsigned>(accounts_.size()));
  }

  // Lower-case hex digits for sessions, tokens, tickets and ids. The generator is shared state, so
  // the caller must hold the lock.
  std::string Random(size_t hex_digits) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < hex_digits; ++i) out += kHex[rng_() % 16];
    return out;
  }

  // A code set by the script wins, which lets a test answer a picture it can't read. Otherwise
  // four characters are drawn from 32 that leave out I, O, 0 and 1, which are easily confused. The
  // subtraction keeps the string's terminator out of the draw.
  std::string NewPicCode() {
    if (!fixed_pic_code_.empty()) return fixed_pic_code_;
    static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string out;
    for (int i = 0; i < 4; ++i) out += kChars[rng_() % (sizeof(kChars) - 1)];
    return out;
  }

  // A new picture, remembered under its id. Lock held.
  Json NewPicture() {
    const std::string id = "pic" + Random(16);
    const std::string code = NewPicCode();
    pictures_[id] = code;
    return Json::Object().Set("picid", id).Set("data", Base64Encode(DrawPicture(code, static_cast<unsigned>(rng_()))));
  }

  // The pointer leads into the map and stays valid when other accounts are added, since map nodes
  // don't move. Use it only while holding the lock; null means no such account.
  Account* Find(const std::string& name) {
    auto it = accounts_.find(Lower(name));
    return it == accounts_.end() ? nullptr : &it->second;
  }

  // The behaviour a request of op meets now: "" normal, or a step's mode
  // (after its delay, for "delay").
  std::string Scripted(const std::string& op) {
    int delay = 0;
    std::string mode;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // The first matching step decides, so order in the script matters. With a login error of
      // count 2 followed by a delay for any op, two logins fail, and from the third on logins are
      // delayed. Used-up steps, at count 0, are passed over.
      for (Step& step : script_) {
        if ((step.op != op && step.op != "*") || step.count == 0) continue;
        if (step.mode == "refuse") {
          // Lasts until the script changes; the connect answer leaves the
          // operation out too.
          mode = "refuse";
          break;
        }
        if (step.count > 0) --step.count;
        mode = step.mode;
        delay = step.ms;
        break;
      }
    }
    if (mode == "delay") {
      // The lock is already released here, so other requests go on meanwhile. The wait is clamped
      // to 0 to 30000 ms; a negative value would otherwise turn into a huge DWORD.
      Sleep(static_cast<DWORD>(std::min(std::max(delay, 0), 30000)));
      return std::string();
    }
    return mode;
  }

  // Holds a request until the script changes, 60 s at most.
  void Silence() {
    std::unique_lock<std::mutex> hold(lock_);
    const unsigned generation = script_generation_;
    // Waiting releases the lock, which lets SetScript in. Comparing the generation keeps a
    // spurious wake-up from ending the silence early.
    released_.wait_for(hold, std::chrono::seconds(60), [&] { return script_generation_ != generation; });
  }

  // Replaces the whole script in one go under the lock. A body without steps therefore clears it,
  // and one without piccode brings back random codes, while the picture threshold stays as it was
  // unless the body names it.
  void SetScript(const JsonValue& body) {
    std::lock_guard<std::mutex> hold(lock_);
    script_.clear();
    for (const auto& s : Items(body, "steps").GetArray()) {
      if (!s.IsObject()) continue;
      Step step;
      step.op = Text(s, "op", "*");
      step.mode = Text(s, "mode");
      step.ms = static_cast<int>(Integer(s, "ms"));
      step.count = static_cast<int>(Integer(s, "count", -1));
      script_.push_back(step);
    }
    fixed_pic_code_ = Text(body, "piccode");
    if (Has(body, "picture_after_failures")) {
      picture_after_ = static_cast<int>(Integer(body, "picture_after_failures", 3));
    }
    // The count must change before the notification, because waiting requests compare it to decide
    // whether to leave.
    ++script_generation_;
    released_.notify_all();
  }

  // Reads the script without taking the lock: the caller already holds it, and this mutex can't be
  // locked twice by one thread.
  bool Refused(const std::string& op) {
    return std::any_of(script_.begin(), script_.end(),
                       [&](const Step& s) { return s.mode == "refuse" && (s.op == op || s.op == "*"); });
  }

  bool Connected(const std::string& session) {
    return !session.empty() && sessions_.count(session) > 0;
  }

  // Opens a session, whose id the client sends back in the X-Vrn-Session header. With a script
  // that refuses sms, the answer still succeeds but its operations lack sms.
  Json Connect(const JsonValue& body, const std::string&) {
    const std::string app = Text(body, "appid");
    std::lock_guard<std::mutex> hold(lock_);
    if (Refused("connect")) return Failure(kRejected, "the service refuses connections");
    if (!apps_.empty() && !apps_.count(app)) return Failure(kRejected, "unknown application");
    const std::string session = Random(32);
    sessions_[session] = app;
    Json ops = Json::Array();
    for (const char* op : kOperations) {
      if (!Refused(op)) ops.Push(op);
    }
    return Json::Object().Set("code", kOk).Set("session", session).Set("operations", ops);
  }

  // Ending an unknown or already closed session also answers kOk, so a repeated disconnect does no
  // harm.
  Json Disconnect(const JsonValue&, const std::string& session) {
    std::lock_guard<std::mutex> hold(lock_);
    sessions_.erase(session);
    return Json::Object().Set("code", kOk);
  }

  // Just a code with a message; several handlers also use it with kOk to begin a successful
  // answer.
  static Json Failure(int code, const char* message) { return Json::Object().Set("code", code).Set("message", message); }

  // Wraps LoginLocked so that each of its many early returns still carries the caller's requestid,
  // which lets the client match answer to request.
  Json Login(const JsonValue& body, const std::string& session) {
    std::lock_guard<std::mutex> hold(lock_);
    Json answer = LoginLocked(body, session);
    answer.Set("requestid", Text(body, "requestid"));
    return answer;
  }

  // Two ways in, by ticket or by password with an optional further verification chosen by kind.
  // Both then meet the account flags and share one success answer. Lock held.
  Json LoginLocked(const JsonValue& body, const std::string& session) {
    if (!Connected(session)) return Failure(kBadParams, "not connected");
    const std::string name = Text(body, "account");
    const std::string secret = Text(body, "secret");
    const long long kind = Integer(body, "kind");
    Account* acc = nullptr;
    if (Integer(body, "ticketflag") == 1) {
      auto it = tickets_.find(secret);
      // The end test must come first, as the expiry can't be read through an end iterator. A
      // ticket presented under the wrong name is refused without being used up.
      if (it == tickets_.end() || it->second.expires < std::chrono::steady_clock::now()) {
        return Failure(kWrongTicket, "wrong ticket");
      }
      acc = Find(it->second.account);
      // The account may be named by its user id.
      if (!acc || (Lower(name) != Lower(acc->name) && name != std::to_string(acc->uid))) {
        return Failure(kWrongTicket, "wrong ticket");
      }
      tickets_.erase(it);  // a ticket logs in once
    } else {
      acc = Find(name);
      if (!acc) return Failure(kWrongPassword, "wrong account or password");
      // With a threshold of 3, wrong passwords raise failures to 3 in three tries, and the fourth
      // login must bring a picture code before its password is looked at. A threshold of 0 asks
      // for one every time.
      if (acc->failures >= picture_after_) {
        const JsonValue& verify = Get(body, "verify");
        const std::string pic_id = Text(verify, "picid");
        const std::string typed = Text(verify, "piccode");
        // A first try without a code isn't an error to the client: the answer brings a fresh
        // picture, and the next login returns its picid and piccode with kind 1.
        if (kind != 1 || typed.empty()) {
          return Failure(kStaticVerify, "a picture code is required").Set("verifyflags", 1).Set("picture", NewPicture());
        }
        auto pic = pictures_.find(pic_id);
        const bool right = pic != pictures_.end() && Lower(pic->second) == Lower(typed);
        if (pic != pictures_.end()) pictures_.erase(pic);  // each picture is read once
        // Returns before the password test, so a misread picture doesn't add to failures.
        if (!right) return Failure(kWrongPicCode, "wrong picture code");
      }
      // The secret is the digest text of the password, not the password itself. Both sides are
      // lower case, so the spelling of the hex digits doesn't matter.
      if (Lower(secret) != acc->digest) {
        ++acc->failures;
        return Failure(kWrongPassword, "wrong account or password");
      }
      const JsonValue& verify = Get(body, "verify");
      const std::string text = AsText(verify);
      // The further checks run only once the password has matched. Failing one neither raises nor
      // clears failures.
      if (kind == 2 && text != acc->phone_token) return Failure(kWrongPhoneToken, "wrong phone token");
      if (kind == 4 && text != acc->hardware_token) return Failure(kWrongHardwareToken, "wrong hardware token");
      if (kind == 8) {
        auto sms = sms_codes_.find(Lower(acc->name));
        const bool right = sms != sms_codes_.end() && sms->second == text;
        // Erased whether or not it matched, so one wrong try means asking for a new SMS.
        if (sms != sms_codes_.end()) sms_codes_.erase(sms);
        if (!right) return Failure(kDynamicVerify, "wrong SMS code");
      }
      if (kind == 16 && (!verify.IsObject() || Text(verify, "question") != acc->question ||
                         Text(verify, "answer") != acc->answer)) {
        return Failure(kWrongSecAnswer, "wrong security answer");
      }
      // Reached only when the password and any further verification passed, which makes this a
      // count of consecutive failures.
      acc->failures = 0;
    }
    // Applies to ticket logins as well. The ticket is already spent by now, so a locked account
    // loses it.
    if (acc->locked) return Failure(kLocked, "account locked");
    if (acc->frozen) return Failure(kFrozen, "account frozen");
    if (acc->barred) return Failure(kNoLoginAuth, "the user may not log in");
    // Replaces the token of the previous login, which Exchange refuses from now on.
    acc->access_token = Random(32);
    Json answer = Failure(kOk, "ok");
    answer.Set("login", Json::Object()
                            .Set("uid", acc->uid)
                            .Set("tzid", acc->tzid)
                            .Set("extraid", 0)
                            .Set("passport", acc->name)
                            .Set("accesstoken", acc->access_token)
                            .Set("extratext", "")
                            .Set("cellphone", acc->cellphone));
    // Names are percent-encoded because they may hold spaces, semicolons or non-ASCII bytes that a
    // cookie value can't carry as they are.
    answer.Set("cookie", Json::Object()
                             .Set("tzuid", std::to_string(acc->uid))
                             .Set("username", UrlEncode(acc->name))
                             .Set("tznickname", UrlEncode(acc->nick))
                             .Set("tzimid", std::to_string(acc->tzid))
                             .Set("tzsid", Random(32)));
    answer.Set("otps", Otps(Items(body, "appids")));
    return answer;
  }

  // One code for each name among items, for the logins of other applications.
  Json Otps(const JsonValue& items) {
    Json otps = Json::Array();
    for (const auto& item : items.GetArray()) {
      if (!item.IsString()) continue;
      otps.Push(Json::Object().Set("first", AsText(item)).Set("otp", Random(12)).Set("code", kOk).Set("message", "ok"));
    }
    return otps;
  }

  // Stores a six-digit code for a later login of kind 8; a second request replaces the first code.
  // It is kept as text so that leading zeros survive, as in 004217. The copy in last_sms_ is what
  // the test outbox returns.
  Json Sms(const JsonValue& body, const std::string& session) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!Connected(session)) return Failure(kBadParams, "not connected");
    Account* acc = Find(Text(body, "first"));
    if (!acc) return Failure(kBadParams, "unknown account");
    std::string code;
    for (int i = 0; i < 6; ++i) code += static_cast<char>('0' + rng_() % 10);
    sms_codes_[Lower(acc->name)] = code;
    last_sms_ = Json::Object()
                    .Set("context", Text(body, "context"))
                    .Set("first", Text(body, "first"))
                    .Set("kind", Integer(body, "kind"))
                    .Set("second", Text(body, "second"))
                    .Set("third", Text(body, "third"))
                    .Set("code", code);
    return Failure(kOk, "sent");
  }

  Json Exchange(const JsonValue& body, const std::string& session) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!Connected(session)) return Failure(kBadParams, "not connected");
    if (Text(body, "tag") != "007392") return Failure(kBadParams, "unknown request tag");
    const long long uid = Integer(body, "uid");
    const std::string token = Text(body, "token");
    // The pair's const key matches the map's element type exactly; without const, each comparison
    // would copy a whole Account. The search is linear because the map is ordered by name, not
    // uid.
    auto it = std::find_if(accounts_.begin(), accounts_.end(), [&](const std::pair<const std::string, Account>& a) {
      return static_cast<long long>(a.second.uid) == uid;
    });
    // The empty test matters: an account that has not logged in has an empty access_token, which
    // an empty token would otherwise match.
    if (it == accounts_.end() || token.empty() || token != it->second.access_token) {
      return Failure(kRejected, "wrong user or token");
    }
    Json answer = Failure(kOk, "ok");
    answer.Set("otps", Otps(Items(body, "targets")));
    return answer;
  }

  Json PicCode(const JsonValue& body, const std::string& session) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!Connected(session)) return Failure(kBadParams, "not connected");
    Json picture = NewPicture();
    // The session in the body is a number of the client's choosing, separate from the connection's
    // session header. RegisterLocked uses it to find this picture, and a second request with the
    // same number points it to the newer one.
    picture_sessions_[Unsigned(body, "session")] = picture.Text("picid");
    picture.Set("code", kOk).Set("requestid", Text(body, "requestid"));
    return picture;
  }

  Json Register(const JsonValue& body, const std::string& session) {
    std::lock_guard<std::mutex> hold(lock_);
    Json answer = RegisterLocked(body, session);
    answer.Set("requestid", Text(body, "requestid"));
    return answer;
  }

  // Registration answers carry their message in text, where the other operations use message.
  static Json Registration(int code, const char* text) { return Json::Object().Set("code", code).Set("text", text); }

  Json RegisterLocked(const JsonValue& body, const std::string& session) {
    if (!Connected(session)) return Failure(kBadParams, "not connected");
    const std::string name = Text(body, "text1");
    const std::string digest = Lower(Text(body, "text2"));
    if (name.empty() || !IsDigestText(digest)) return Failure(kBadParams, "bad account or digest");
    if (Find(name)) return Registration(kRejected, "the account exists");
    if (!Has(body, "session")) return Registration(kWrongPicCode, "a picture code is required");
    const unsigned long long pic_session = Unsigned(body, "session");
    auto slot = picture_sessions_.find(pic_session);
    // An unknown session number and a picture already used up both end as pictures_.end(), so one
    // test below covers the two cases.
    auto pic = slot == picture_sessions_.end() ? pictures_.end() : pictures_.find(slot->second);
    const bool right = pic != pictures_.end() && Lower(pic->second) == Lower(Text(body, "text4"));
    if (pic != pictures_.end()) pictures_.erase(pic);
    if (!right) {
      // A new picture for the same session, so the next try can read it.
      Json picture = NewPicture();
      // For a session number that was never given a picture there is no slot to update, so the new
      // picture is sent but not tied to that number.
      if (slot != picture_sessions_.end()) slot->second = picture.Text("picid");
      return Registration(kWrongPicCode, "wrong picture code").Set("picture", picture);
    }
    // The slot is valid here: a right code implies a found picture, which implies a found slot.
    picture_sessions_.erase(slot);
    Account acc;
    acc.name = name;
    acc.digest = digest;
    acc.nick = Text(body, "text3");
    // The new uid is one above the highest in use: 1001 and 1005 give 1006, and an empty service
    // starts at 1.
    for (const auto& a : accounts_) acc.uid = std::max(acc.uid, a.second.uid);
    acc.uid += 1;
    acc.tzid = acc.uid;
    accounts_[Lower(name)] = acc;
    return Json::Object().Set("code", kOk).Set("number", acc.uid).Set("text", name);
  }

  // What a logged-in voice-chat client asks for: a ticket for its user.
  Json IssueTicket(const JsonValue& body, const std::string&) {
    std::lock_guard<std::mutex> hold(lock_);
    Account* acc = Find(Text(body, "account"));
    if (!acc || Lower(Text(body, "password")) != acc->digest) {
      return Failure(kWrongPassword, "wrong account or password");
    }
    const std::string ticket = "TK" + Random(30);
    tickets_[ticket] = Ticket{acc->name, std::chrono::steady_clock::now() + std::chrono::minutes(5)};
    return Json::Object().Set("code", kOk).Set("ticket", ticket).Set("uid", acc->uid);
  }

  // Guards all the members below. Methods whose names end in Locked, and the small helpers, expect
  // it to be held already.
  std::mutex lock_;
  std::condition_variable released_;
  std::mt19937_64 rng_{std::random_device{}()};
  std::set<std::string> apps_;
  int picture_after_ = 3;
  std::map<std::string, Account> accounts_;   // by lower-case name
  std::map<std::string, std::string> sessions_;  // session -> app id
  std::map<std::string, std::string> pictures_;  // picture id -> code
  std::map<unsigned long long, std::string> picture_sessions_;  // session -> picture id
  std::map<std::string, Ticket> tickets_;
  std::map<std::string, std::string> sms_codes_;  // lower-case account -> code
  // Starts as an empty object, so the outbox returns valid JSON before the first SMS.
  Json last_sms_ = Json::Object();
  std::vector<Step> script_;
  unsigned script_generation_ = 0;
  std::string fixed_pic_code_;
};

}  // namespace

// The service is built on the first call alone; a later call would add routes to its server but
// keep the accounts already loaded.
void RegisterAccountService(httplib::Server& server, const std::string& data_dir) {
  // Lives as long as the process: the server's handlers refer to it.
  static AccountService* service = new AccountService(data_dir);
  service->Route(server);
}
