# The hall messages and the game recommendation against LobbyServices.exe
# and the loopback server, with the real pop-up hub beside a shown main
# window. Included from tests/src/Core; they share the hall fixtures of
# tests/src/UI.
kv_add_gtest(HallMsgTests SOURCES BusinessLogic/HallMsgTests.cpp LIBS Korvane)
target_include_directories(HallMsgTests PRIVATE "${CMAKE_SOURCE_DIR}/tests/src/UI")
target_compile_definitions(HallMsgTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
add_dependencies(HallMsgTests KvRes LobbyServices PageHost)
