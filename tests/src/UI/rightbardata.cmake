# The side bar's manager, configurations and forced pop-ups in a real main
# window, against LobbyServices.exe and the loopback server. The main window
# brings top-level windows of its own, so these hold the desktop lock.
kv_add_gtest(RightBarDataTests SOURCES RightBarConfigTests.cpp RightBarMgrTests.cpp RBForcePopTests.cpp
             LIBS Korvane RESOURCE_LOCK desktop_input)
add_dependencies(RightBarDataTests KvRes LobbyServices)
target_include_directories(RightBarDataTests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_compile_definitions(RightBarDataTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
