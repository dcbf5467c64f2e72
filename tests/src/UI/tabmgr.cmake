# The tab manager in a real main window: opening games and pages, the sub
# tabs, and the latest-server lookup against a loopback server and
# LobbyServices.exe.
kv_add_gtest(TabMgrTests SOURCES TabMgrOpenGameTests.cpp TabMgrOpenUrlTests.cpp TabMgrTabsTests.cpp
             LIBS Korvane)
add_dependencies(TabMgrTests KvRes LobbyServices)
target_compile_definitions(TabMgrTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
