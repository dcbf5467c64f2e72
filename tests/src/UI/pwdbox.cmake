# The password box's key logic (no windows), and the password box and the
# picture combo box in real windows: real keys and clicks through
# SendInput (the desktop lock: the windows come to the front and the cursor
# moves).
kv_add_gtest(SafeKeyLogicTests SOURCES SafeKeyLogicTests.cpp LIBS Korvane)
kv_add_gtest(PwdBoxTests SOURCES SafeRichEditTests.cpp PicComboTests.cpp LIBS Korvane
             RESOURCE_LOCK desktop_input)
# The box gives up its guard whenever another window comes to the front, as
# it must; the windows that tests running beside these show would do that
# at random, so these run alone.
set(pwdbox_serial "${CMAKE_CURRENT_BINARY_DIR}/PwdBoxTests_serial.cmake")
file(WRITE "${pwdbox_serial}"
     "if(PwdBoxTests_TESTS)\n"
     "  set_tests_properties(\${PwdBoxTests_TESTS} PROPERTIES RUN_SERIAL TRUE)\n"
     "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${pwdbox_serial}")
