# The hot keys: the table with a recording register function, and real
# registrations (a second process holding a combination, the main window
# answering keys sent with SendInput, which needs the desktop lock). The boss
# key broadcasts to every hall window, so whole-hall tests wait too.
kv_add_gtest(HotKeyTests SOURCES HotKeyTableTests.cpp HotKeyWindowTests.cpp LIBS Korvane
             RESOURCE_LOCK desktop_input hkcu_tzgame5)
add_dependencies(HotKeyTests KvRes)
