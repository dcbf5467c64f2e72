/*
 * Serves hall messages from JSON files under the data folder that are read again on each request,
 * so an edited file shows without a restart. RegisterHallMsgService binds four GET routes to
 * handlers that check the parameters, log a line and answer XML, HTML or JSON. The fetch turns
 * each newer message into a small XML document and wraps it in Base64, while the page lists the
 * same messages as HTML. No state is kept between requests: a client's position is just the time
 * it sends.
 */
#include "HallMsgService.h"

#include <cstdio>
#include <cstdlib>

#include "LobbyJson.h"
#include "LobbyText.h"
#include "httplib.h"

namespace lobby {
namespace {

const char kJson[] = "application/json; charset=utf-8";

// Flushed at once because stdout is block buffered when it goes to a pipe or file, and a reader
// there would otherwise wait for the line.
void Print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The limit of 18 digits keeps every accepted value within a 64-bit integer, whose maximum has 19,
// so atoll on it cannot overflow. Empty text, signs and blanks are refused: "20240102000000"
// passes, "-5" does not.
bool IsDecimal(const std::string& text) {
  if (text.empty() || text.size() > 18) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The text goes into the JSON unescaped, so pass only literals without quotes, backslashes or
// control characters.
void BadRequest(httplib::Response& res, const char* what) {
  res.status = 400;
  res.set_content(std::string("{\"status\":400,\"message\":\"") + what + "\"}", kJson);
}

// The <msg .../> document of one message's attributes.
std::string MsgDocument(const JsonValue& msg, const std::string& base) {
  // {"title":"A","n":5} gives <msg title="A" n="5"/>, in file order. Names are written unescaped,
  // so in the data they must be valid XML attribute names.
  std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?><msg";
  if (msg.IsObject()) {
    for (auto it = msg.MemberBegin(); it != msg.MemberEnd(); ++it) {
      std::string value;
      if (it->value.IsString()) {
        value = AsText(it->value);
      } else if (it->value.IsInt64()) {
        value = std::to_string(it->value.GetInt64());
      } else {
        // A value that is neither text nor a 64-bit integer drops its attribute, not the whole
        // message.
        continue;
      }
      // The base is filled in before escaping, so the characters of the request's Host are escaped
      // with the rest.
      doc += " " + AsText(it->name) + "=\"" + EscapeMarkup(FillBase(value, base)) + "\"";
    }
  }
  return doc + "/>";
}

void AnswerFetch(const httplib::Request& req, httplib::Response& res, const std::string& data_dir) {
  const std::string user = req.get_param_value("username");
  const std::string since = req.get_param_value("time");
  if (user.empty() || !IsDecimal(since)) {
    Print("hallmsg fetch refused username=" + user + " time=" + since);
    BadRequest(res, "username and time wanted");
    return;
  }
  rapidjson::Document doc;
  if (!ParseObject(ReadFileText(data_dir + "/hallmsg/messages.json"), &doc)) {
    Print("hallmsg fetch broken messages.json");
    res.status = 500;
    res.set_content("<root result=\"1\"/>", "text/xml");
    return;
  }
  const std::string base = BaseOfHost(req.get_header_value("Host"));
  const long long mark = std::atoll(since.c_str());
  // Starting from the client's own mark means the answered time can't go backwards, even when
  // nothing is newer.
  long long latest = mark;
  std::string notifies;
  int count = 0;
  for (const JsonValue& item : Items(doc, "messages").GetArray()) {
    // Times of the form yyyymmddhhmmss sort as numbers just as they do as dates. A missing time
    // reads as 0, which no accepted mark lies below, so that message isn't sent.
    const long long when = std::atoll(Text(item, "time").c_str());
    if (when > latest) latest = when;
    // Equal times are skipped, so a client that sends back the answered time gets no repeats. With
    // mark 20240101000000, a message of 20240102000000 is sent and becomes the new time.
    if (when <= mark) continue;
    notifies += "<notify id=\"" + std::to_string(Integer(item, "id")) + "\" type=\"" +
                std::to_string(Integer(item, "type")) + "\">" + Base64Encode(MsgDocument(Get(item, "msg"), base)) +
                "</notify>";
    ++count;
  }
  Print("hallmsg fetch username=" + user + " time=" + since + " count=" + std::to_string(count));
  res.set_content("<?xml version=\"1.0\" encoding=\"utf-8\"?><root result=\"0\" refresh=\"" +
                      std::to_string(Integer(doc, "refresh")) + "\" time=\"" + std::to_string(latest) + "\">" +
                      notifies + "</root>",
                  "text/xml; charset=utf-8");
}

// Unlike the fetch, an unreadable messages.json still gives a page here, only with an empty list.
void AnswerPage(const httplib::Request& req, httplib::Response& res, const std::string& data_dir) {
  const std::string user = req.get_param_value("username");
  const std::string news = req.get_param_value("newsId");
  Print("hallmsg page username=" + user + " newsId=" + news);
  if (user.empty() || !IsDecimal(news)) {
    BadRequest(res, "username and newsId wanted");
    return;
  }
  rapidjson::Document doc;
  std::string rows;
  if (ParseObject(ReadFileText(data_dir + "/hallmsg/messages.json"), &doc)) {
    for (const JsonValue& item : Items(doc, "messages").GetArray()) {
      const JsonValue& msg = Get(item, "msg");
      // Ids are compared as text, so newsId "007" does not pick id 7.
      const bool picked = std::to_string(Integer(item, "id")) == news;
      rows += std::string("<li style=\"padding:6px;") + (picked ? "background:#fff3d6;font-weight:bold" : "") +
              "\">" + EscapeMarkup(Text(msg, "title")) + " — " + EscapeMarkup(Text(msg, "summary")) + "</li>";
    }
  }
  res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>大厅消息</title></head>"
                  "<body style=\"margin:12px;font-family:sans-serif\"><h3>大厅消息</h3><p>用户 " +
                      EscapeMarkup(user) + "</p><ul style=\"list-style:none;padding:0\">" + rows +
                      "</ul></body></html>",
                  "text/html; charset=utf-8");
}

}  // namespace

void RegisterHallMsgService(httplib::Server& server, const std::string& data_dir) {
  // The folder is captured by value because the handlers outlive this call.
  server.Get("/api/urlGetHallNotifyMsg", [data_dir](const httplib::Request& req, httplib::Response& res) {
    AnswerFetch(req, res, data_dir);
  });
  // The read mark is only checked and logged. Nothing is stored, so a later fetch still goes by
  // time alone.
  server.Get("/api/urlHallNotifyMsgReaded", [](const httplib::Request& req, httplib::Response& res) {
    const std::string user = req.get_param_value("uname");
    const std::string id = req.get_param_value("id");
    const bool ok = !user.empty() && req.get_param_value("action") == "setNoticeReaded" && IsDecimal(id);
    Print(std::string("hallmsg read") + (ok ? "" : " refused") + " uname=" + user + " id=" + id);
    if (!ok) {
      BadRequest(res, "uname, action and id wanted");
      return;
    }
    res.set_content("{\"status\":200}", kJson);
  });
  server.Get("/api/urlHallNotifyMsg", [data_dir](const httplib::Request& req, httplib::Response& res) {
    AnswerPage(req, res, data_dir);
  });
  server.Get("/api/urlGetGameRecommend", [data_dir](const httplib::Request& req, httplib::Response& res) {
    Print("hallmsg recommend");
    const std::string text = ReadFileText(data_dir + "/hallmsg/recommend.json");
    if (text.empty()) {
      res.status = 404;
      res.set_content("{\"status\":404}", kJson);
      return;
    }
    // The base is filled into the raw file text. The JSON is not parsed, so a malformed file goes
    // out as it is.
    res.set_content(FillBase(text, BaseOfHost(req.get_header_value("Host"))), kJson);
  });
}

}  // namespace lobby
