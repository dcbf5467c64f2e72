# The task-clock list window and its dialogs over a real hall, the clock
# manager talking to LobbyServices.exe. They click real windows.
kv_add_gtest(ClockWndTests SOURCES ClockWndTests.cpp LIBS Korvane RESOURCE_LOCK desktop_input)
target_compile_definitions(ClockWndTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
add_dependencies(ClockWndTests KvRes LobbyServices)
