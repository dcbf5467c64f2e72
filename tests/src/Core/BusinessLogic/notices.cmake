# The signed notice requests and the horn and mount poller, against
# LobbyServices.exe and the loopback server. Included from tests/src/Core;
# they share the hall fixtures of tests/src/UI.
kv_add_gtest(HornMountTests SOURCES BusinessLogic/HornMountTests.cpp LIBS Korvane)
target_include_directories(HornMountTests PRIVATE "${CMAKE_SOURCE_DIR}/tests/src/UI")
target_compile_definitions(HornMountTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
add_dependencies(HornMountTests KvRes LobbyServices)
kv_add_gtest(VipRemindTests SOURCES BusinessLogic/VipRemindTests.cpp LIBS Korvane)
target_include_directories(VipRemindTests PRIVATE "${CMAKE_SOURCE_DIR}/tests/src/UI")
target_compile_definitions(VipRemindTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
add_dependencies(VipRemindTests KvRes LobbyServices PageHost)
