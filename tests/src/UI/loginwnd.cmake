# The login window over a real main window, against LobbyServices.exe with
# the real vrn.dll and real tz.exe clients. Real keys and clicks go to its
# password box, whose guard gives up the focus whenever another window comes
# to the front, and the clients are counted desktop-wide: these run alone.
kv_add_gtest(LoginWndTests SOURCES LoginWndTests.cpp LIBS Korvane)
target_include_directories(LoginWndTests PRIVATE "${CMAKE_SOURCE_DIR}/tests/src/Core/Login")
add_dependencies(LoginWndTests KvRes LobbyServices vrn tz)
set(loginwnd_serial "${CMAKE_CURRENT_BINARY_DIR}/LoginWndTests_serial.cmake")
file(WRITE "${loginwnd_serial}"
     "if(LoginWndTests_TESTS)\n"
     "  set_tests_properties(\${LoginWndTests_TESTS} PROPERTIES RUN_SERIAL TRUE)\n"
     "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${loginwnd_serial}")
