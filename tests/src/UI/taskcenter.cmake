# The task center: its polling against a task service of the test's own,
# the icon, notice and list as real windows over a real main window with
# the tasks of LobbyServices.exe. A drag and the focus check move the real
# cursor: the desktop lock.
kv_add_gtest(TaskCenterTests SOURCES TaskCenterMgrTests.cpp TaskCenterWndTests.cpp LIBS Korvane
             RESOURCE_LOCK desktop_input)
add_dependencies(TaskCenterTests KvRes LobbyServices)
target_compile_definitions(TaskCenterTests PRIVATE
  KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
