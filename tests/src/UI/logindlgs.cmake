# The login window's error, picture, QQ and forgotten-password dialogs over a
# real main window; the pages come from LobbyServices.exe and loopback servers.
kv_add_gtest(LoginDlgsTests SOURCES LoginDlgsTests.cpp LIBS Korvane RESOURCE_LOCK desktop_input)
target_compile_definitions(LoginDlgsTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
add_dependencies(LoginDlgsTests KvRes LobbyServices)
