# The micro-client game's whole road: the real tab manager and windows, the
# build's package from LobbyServices.exe, its 302 start and the real
# McGame.exe under the hook owner.
kv_add_gtest(McMainRoadTests SOURCES McMainRoadTests.cpp LIBS Korvane RESOURCE_LOCK desktop_input)
add_dependencies(McMainRoadTests KvRes KvResMc LobbyServices McGamePackage McGame quietline)
target_compile_definitions(McMainRoadTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
