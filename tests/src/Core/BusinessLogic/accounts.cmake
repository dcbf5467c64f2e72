# The linked-account managers against LobbyServices.exe and the loopback
# server. Included from tests/src/Core; they share the hall fixtures of
# tests/src/UI.
kv_add_gtest(AccountMgrTests SOURCES BusinessLogic/AccountMgrTests.cpp LIBS Korvane)
target_include_directories(AccountMgrTests PRIVATE "${CMAKE_SOURCE_DIR}/tests/src/UI")
target_compile_definitions(AccountMgrTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
add_dependencies(AccountMgrTests KvRes LobbyServices)
