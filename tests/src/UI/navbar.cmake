# The game navigation bar and the sub-tab strip's newer lists in a real
# main window: the bar's fold menu follows the real cursor and mouse (the
# desktop lock); the icon downloads come from LobbyServices.exe.
kv_add_gtest(NavBarTests SOURCES Navbar/GameNavBarTests.cpp Navbar/HornStripTests.cpp Navbar/SubTabIconTests.cpp LIBS Korvane
             RESOURCE_LOCK desktop_input)
add_dependencies(NavBarTests KvRes LobbyServices)
target_include_directories(NavBarTests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_compile_definitions(NavBarTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
