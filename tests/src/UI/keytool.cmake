# The key-macro tool in a real main window with the real rirerarev.exe
# installed from LobbyServices.exe (the packages the build made), its
# loading window, exit dialog and guide bubble. The main window brings
# top-level windows of its own, so these hold the desktop lock.
kv_add_gtest(KeyToolTests SOURCES KeyToolTests.cpp LIBS Korvane RESOURCE_LOCK desktop_input)
add_dependencies(KeyToolTests KvRes LobbyServices KeyToolPackages)
target_compile_definitions(KeyToolTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data"
  KV_GUIDE_DIR=L"${CMAKE_SOURCE_DIR}/platform/programs/Rirerarev/guide")
