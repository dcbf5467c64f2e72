# http area: the HTTP request service and the download service, over WinHTTP.
list(APPEND KVBASE_SOURCES
  src/HttpText.cpp
  src/HttpExchange.cpp
  src/HttpServicePool.cpp
  src/HttpRequest.cpp
  src/HttpDownload.cpp
)
list(APPEND KVBASE_LIBS winhttp)
list(APPEND KVBASE_TEST_SOURCES
  HttpReqTests.cpp
  HttpFileServiceTests.cpp
  HttpHandleRegistryTests.cpp
)
