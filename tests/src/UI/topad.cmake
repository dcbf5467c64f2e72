# The title-bar push ad in a real main window against LobbyServices.exe (the
# request's body, the pictures, the service's test reply) and a loopback
# server for the faults. The main window brings its shadow window: the
# desktop lock, as the tab manager's tests hold it.
kv_add_gtest(TopAdTests SOURCES TopAdTests.cpp LIBS Korvane RESOURCE_LOCK desktop_input)
add_dependencies(TopAdTests KvRes LobbyServices)
target_compile_definitions(TopAdTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
