# The start of installed micro-client games (real McGame.exe processes, the
# start request against LobbyServices.exe or a loopback server), their
# watchers and the logout and exit rules. Included from tests/src/Core.
kv_add_gtest(McLaunchTests SOURCES BusinessLogic/McLaunchTests.cpp LIBS Korvane)
add_dependencies(McLaunchTests McGame quietline LobbyServices)
set_property(SOURCE BusinessLogic/McLaunchTests.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
