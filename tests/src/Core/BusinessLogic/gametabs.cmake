# What the tab manager asks for each game tab: its browser plug-in and its
# game notices.
#
# The browser plug-in installer with the real stand-in installer
# (PluginSetup.exe) served by LobbyServices.exe, packs and configuration
# folders written by the tests, and the loopback server for a held download.
# Included from tests/src/Core.
kv_add_gtest(GamePluginTests SOURCES BusinessLogic/GamePluginTests.cpp LIBS Korvane ole32 advapi32)
target_compile_definitions(GamePluginTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
add_dependencies(GamePluginTests KvRes KvResGamePlugin LobbyServices PluginSetup)
# The game notices against LobbyServices.exe and the loopback server; they
# share the hall fixtures of tests/src/UI and read the request service's
# live-object count (HttpTesting.h).
kv_add_gtest(GameNotifyTests SOURCES BusinessLogic/GameNotifyTests.cpp LIBS Korvane)
target_include_directories(GameNotifyTests PRIVATE "${CMAKE_SOURCE_DIR}/tests/src/UI"
  "${CMAKE_SOURCE_DIR}/platform/KvBase/src")
target_compile_definitions(GameNotifyTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
add_dependencies(GameNotifyTests KvRes LobbyServices)
