# The side bar in a real main window: its commands against LobbyServices.exe
# and a loopback lobby (RightBarCmdTests), its buttons, menus, bubble and web
# panel (RightBarWidgetTests), the bar itself (RightBarTests), and the whole
# bar from the service's configuration with the pictures it leaves in the
# screenshots folder (RightBarShotTests). Their windows are top-level, some
# shown, and the menu tests move the real cursor: they hold the desktop lock.
foreach(name RightBarCmdTests RightBarWidgetTests RightBarTests RightBarShotTests)
  kv_add_gtest(${name} SOURCES ${name}.cpp LIBS Korvane RESOURCE_LOCK desktop_input)
  add_dependencies(${name} KvRes LobbyServices)
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  target_compile_definitions(${name} PRIVATE KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
endforeach()
