#pragma once
// Helpers of the hub tests: a recorder of hall events that renders each
// fire as one comparable line.
#include <string>
#include <vector>

#include "Bundle.h"
#include "EventGlobal.h"

namespace hubtest {

// Keys whose values are integers in the hall's payloads.
inline bool IsIntKey(const std::wstring& key) {
  return key == L"WIDTH" || key == L"HEIGHT" || key == L"STYLE" || key == L"type" ||
         key == L"sort";
}

// One fire: "NAME" or "NAME{KEY=value,KEY=value}" with the keys in order.
inline std::wstring Render(const std::string& name, const Bundle& data) {
  std::wstring line(name.begin(), name.end());
  const std::vector<std::wstring> keys = data.keys();
  if (keys.empty()) return line;
  line += L"{";
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) line += L",";
    line += keys[i] + L"=";
    line += IsIntKey(keys[i]) ? std::to_wstring(data.getInt(keys[i])) : data.getStringW(keys[i]);
  }
  return line + L"}";
}

// Records the named events, fired on this thread, in firing order.
class EventRecorder {
 public:
  explicit EventRecorder(const std::vector<const char*>& names) {
    for (const char* name : names) {
      EventGlobal::connectSlot(name,
                               new EventFunctionSlot(this,
                                                     [this](EventSender* sender, Bundle& data) {
                                                       lines.push_back(
                                                           Render(sender->getEventName(), data));
                                                       return true;
                                                     }),
                               EVENT_DELIVERY_SYNC);
    }
  }
  ~EventRecorder() { EventGlobal::removeEventIfThis(this); }
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  std::vector<std::wstring> lines;
};

// Every event a hall command or a lobby link fires.
inline std::vector<const char*> HallCommandEvents() {
  return {"GSEVT_TZURL_MUTE",       "GSEVT_DOCAMERA",          "GSEVT_TZURL_PAY",
          "GSEVT_EXITHALL",         "GSEVT_TZURL_REFRESH",     "GSEVT_MAXHALLWINDOW",
          "GSEVT_MINIHALLWINDOW",   "GSEVT_RESTOREHALLWINDOW", "GSEVT_HIDEHALLWINDOW",
          "GSEVT_SHOWHALLWINDOW",   "GSEVT_ENTERFULLSCREEN",   "GSEVT_EXITFULLSCREEN",
          "GSEVT_RIGHTBAR_HOTKEY",  "GSEVT_SELSUBTAB",         "GSEVT_WEB_OPEN_URL",
          "GSEVT_HOME_EXECJS",      "GSEVT_POP_UP_WND",        "GSEVT_OPENSERVICEPAGE",
          "GSEVT_WEB_OPEN_GAME"};
}

}  // namespace hubtest
