# The game search box in the real main window, against LobbyServices.exe and
# a loopback server of the tests' own. The pop-up hides when the application
# loses the activation, so the tests hold the desktop lock.
kv_add_gtest(SearchGameTests SOURCES SearchGameTests.cpp LIBS Korvane RESOURCE_LOCK desktop_input)
add_dependencies(SearchGameTests KvRes LobbyServices)
target_compile_definitions(SearchGameTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
