# The tool-window manager and the embedded page window, with real windows
# built from the shipped pack; the page window loads from a loopback server.
# The page window tests need activation, which windows of parallel tests steal.
kv_add_gtest(ToolWndTests SOURCES ToolWndMgrTests.cpp ToolWndIETests.cpp LIBS Korvane
             RESOURCE_LOCK desktop_input)
add_dependencies(ToolWndTests KvRes)
# The start menu over a real hall, its page from LobbyServices.exe.
target_sources(ToolWndTests PRIVATE StartMenuWndTests.cpp)
target_compile_definitions(ToolWndTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
add_dependencies(ToolWndTests LobbyServices)
