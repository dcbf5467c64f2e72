# The main window's events and exit. ExitWndTests build the window in the
# test process from the shipped pack with the managers it asks, in their
# smallest forms (real windows: the desktop lock); ExitWndHallTests run a
# whole hall in a child, which writes the HKCU start-up values.
kv_add_gtest(ExitWndTests SOURCES ExitWndTests.cpp LIBS Korvane RESOURCE_LOCK desktop_input)
add_dependencies(ExitWndTests KvRes)
kv_add_gtest(ExitWndHallTests SOURCES ExitWndHallTests.cpp LIBS Korvane RESOURCE_LOCK hkcu_tzgame5)
add_dependencies(ExitWndHallTests KvRes QnLauncher)
# The exit-time prompts in a whole hall in a child against LobbyServices.exe
# (the HKCU start-up values and an install marker of the test's own).
kv_add_gtest(ExitPromptHallTests SOURCES ExitPromptHallTests.cpp LIBS Korvane RESOURCE_LOCK hkcu_tzgame5)
add_dependencies(ExitPromptHallTests KvRes LobbyServices)
target_compile_definitions(ExitPromptHallTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
# The real-name check, its bar and its window against LobbyServices.exe;
# Alt+F4 is real keyboard input: the desktop lock.
kv_add_gtest(RealNameTests SOURCES RealNameTests.cpp LIBS Korvane RESOURCE_LOCK desktop_input)
add_dependencies(RealNameTests KvRes LobbyServices)
target_compile_definitions(RealNameTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
