# The sub-account and trustee windows over a real hall, their managers
# talking to LobbyServices.exe. They click and type into real windows.
kv_add_gtest(AccountWndTests SOURCES AccountWndTests.cpp LIBS Korvane wininet RESOURCE_LOCK desktop_input)
target_compile_definitions(AccountWndTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
add_dependencies(AccountWndTests KvRes LobbyServices)
