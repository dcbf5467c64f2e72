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
# The alarm clocks: the calendar and next-fire tables and the trigger
# threads on fake wall time. The tables run a second time under a time zone
# with daylight saving time, where nothing may change.
kv_add_gtest(ClockTests SOURCES BusinessLogic/ClockNextFireTests.cpp BusinessLogic/ClockTriggerTests.cpp
             LIBS Korvane)
add_test(NAME ClockTests.NextFireTablesUnderAnotherZone
         COMMAND ClockTests --gtest_filter=ClockCalendar.*)
set_tests_properties(ClockTests.NextFireTablesUnderAnotherZone PROPERTIES
                     ENVIRONMENT "KV_TEST_BIN=${KV_BIN_DIR};TZ=America/New_York")
# Both clock managers against LobbyServices.exe and loopback servers.
kv_add_gtest(ClockServiceTests SOURCES BusinessLogic/ClockServiceTests.cpp LIBS Korvane)
target_include_directories(ClockServiceTests PRIVATE "${CMAKE_SOURCE_DIR}/tests/src/UI"
                           "${CMAKE_CURRENT_SOURCE_DIR}/BusinessLogic")
target_compile_definitions(ClockServiceTests PRIVATE
                           KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
add_dependencies(ClockServiceTests KvRes LobbyServices)
