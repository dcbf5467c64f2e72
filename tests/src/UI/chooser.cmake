# The game and server chooser: a real window from the shipped pack with the
# catalogue and the history filled by the test; real clicks through both
# drop-downs (the desktop lock).
kv_add_gtest(ChooserTests SOURCES SelectGameAndServerTests.cpp LIBS Korvane
             RESOURCE_LOCK desktop_input)
add_dependencies(ChooserTests KvRes)
