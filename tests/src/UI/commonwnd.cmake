# The message, confirm and tip boxes and the main-window follower, beside a
# real main window built from the shipped pack. The boxes are answered with
# the real cursor and button (the desktop lock).
kv_add_gtest(CommonWndTests SOURCES CommonWndTests.cpp LIBS Korvane RESOURCE_LOCK desktop_input)
add_dependencies(CommonWndTests KvRes)
