# The pop-up hub with its web pop-ups, tips and clock reminders as real
# windows beside a real main window from the shipped pack; the reminder's
# open button is pressed with the real cursor and button (the desktop
# lock), and the focus checks need the desktop to themselves as well.
kv_add_gtest(PopHubTests SOURCES PopHubTests.cpp ClockPopWndTests.cpp LIBS Korvane
             RESOURCE_LOCK desktop_input)
add_dependencies(PopHubTests KvRes)
