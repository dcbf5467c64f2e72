# The tab manager in a real main window: opening games and pages, the sub
# tabs, and the latest-server lookup against a loopback server and
# LobbyServices.exe. The main window brings top-level windows of its own (its
# shadow), so these hold the desktop lock of the tests that move the real
# cursor.
kv_add_gtest(TabMgrTests SOURCES TabMgrOpenGameTests.cpp TabMgrOpenUrlTests.cpp TabMgrTabsTests.cpp
             LIBS Korvane RESOURCE_LOCK desktop_input)
add_dependencies(TabMgrTests KvRes LobbyServices)
target_compile_definitions(TabMgrTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
