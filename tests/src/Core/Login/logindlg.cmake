# The login dialog entry in a real main window, with the updater against
# LobbyServices.exe. Included from tests/src/Core; it shares the hall
# fixtures of tests/src/UI.
kv_add_gtest(LoginDlgTests SOURCES Login/DoLoginKvTests.cpp LIBS Korvane
             RESOURCE_LOCK desktop_input)
target_include_directories(LoginDlgTests PRIVATE "${CMAKE_SOURCE_DIR}/tests/src/UI")
add_dependencies(LoginDlgTests KvRes LobbyServices)
