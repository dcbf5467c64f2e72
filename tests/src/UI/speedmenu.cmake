# The speed menu in the real main window with a side-bar button of its own;
# a real click moves the system cursor, so it holds the desktop lock.
kv_add_gtest(SpeedMenuTests SOURCES SpeedMenuTests.cpp LIBS Korvane RESOURCE_LOCK desktop_input)
add_dependencies(SpeedMenuTests KvRes)
