# The micro-client configuration, download and installation with the real
# tab manager, windows and download service; the build's McGame package from
# LobbyServices.exe (also killed half way) or a loopback server.
kv_add_gtest(McInstallTests SOURCES McInstallTests.cpp LIBS Korvane RESOURCE_LOCK desktop_input)
add_dependencies(McInstallTests KvRes KvResMc LobbyServices McGamePackage)
target_compile_definitions(McInstallTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
