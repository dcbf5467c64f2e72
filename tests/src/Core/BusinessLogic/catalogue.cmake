# The game and server catalogue, the game history with its web mirror and
# cache, and the game icon cache, against LobbyServices.exe and loopback
# servers. Included from tests/src/Core; they share the hall fixtures of
# tests/src/UI.
kv_add_gtest(CatalogueTests SOURCES BusinessLogic/CatalogueTests.cpp BusinessLogic/GameHistoryTests.cpp
             BusinessLogic/IconResTests.cpp
             LIBS Korvane)
target_include_directories(CatalogueTests PRIVATE "${CMAKE_SOURCE_DIR}/tests/src/UI"
                           "${CMAKE_CURRENT_SOURCE_DIR}/BusinessLogic")
target_compile_definitions(CatalogueTests PRIVATE
                           KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
add_dependencies(CatalogueTests KvRes LobbyServices)
