# The micro-client download windows and the exit notice, from the shipped
# pack beside a real main window; screenshots of the three.
kv_add_gtest(McWindowTests SOURCES McWindowTests.cpp LIBS Korvane RESOURCE_LOCK desktop_input)
add_dependencies(McWindowTests KvRes)
