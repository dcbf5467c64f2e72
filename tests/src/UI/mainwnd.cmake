# The main window. MainWndTests build it in the test process from the shipped
# pack and drive it with window messages and the real cursor (the desktop
# lock); MainWndHallTests run whole halls in children, which write the
# HKCU start-up values (the hkcu_tzgame5 lock).
kv_add_gtest(MainWndTests SOURCES MainWndTests.cpp LIBS Korvane RESOURCE_LOCK desktop_input)
add_dependencies(MainWndTests KvRes)
kv_add_gtest(MainWndHallTests SOURCES MainWndHallTests.cpp LIBS Korvane
             RESOURCE_LOCK hkcu_tzgame5)
add_dependencies(MainWndHallTests KvRes QnLauncher)
