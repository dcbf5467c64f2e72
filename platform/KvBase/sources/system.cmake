# system area: paths and files, URL helpers and cookies, shortcuts, the Flash
# answers, the anti-client code, XML messages, hall presence markers and the
# tray icon window.
list(APPEND KVBASE_SOURCES
  src/QnPath.cpp
  src/UrlHelper.cpp
  src/ShortCutHelper.cpp
  src/FlashConfig.cpp
  src/AntiClientHelper.cpp
  src/KvXmlMsg.cpp
  src/QnQueryDirObj.cpp
  src/CTrayIconWnd.cpp
)
list(APPEND KVBASE_LIBS version wininet shell32 ole32 uuid user32)
list(APPEND KVBASE_TEST_SOURCES
  QnPathTests.cpp
  UrlHelperTests.cpp
  ShortCutHelperTests.cpp
  SmallHelpersTests.cpp
  QnQueryDirObjTests.cpp
  CTrayIconWndTests.cpp
  QnFileInfoTests.rc
)
