# The guest prompts, the registration page and the select-server dialog over
# a real main window, with their pages served by LobbyServices.exe.
kv_add_gtest(GuestRegTests SOURCES GuestRegTests.cpp LIBS Korvane RESOURCE_LOCK desktop_input)
add_dependencies(GuestRegTests KvRes LobbyServices)
target_compile_definitions(GuestRegTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
