# The main window's events and exit. ExitWndTests build the window in the
# test process from the shipped pack with the managers it asks, in their
# smallest forms (real windows: the desktop lock); ExitWndHallTests run a
# whole hall in a child, which writes the HKCU start-up values.
kv_add_gtest(ExitWndTests SOURCES ExitWndTests.cpp LIBS Korvane RESOURCE_LOCK desktop_input)
add_dependencies(ExitWndTests KvRes)
kv_add_gtest(ExitWndHallTests SOURCES ExitWndHallTests.cpp LIBS Korvane RESOURCE_LOCK hkcu_tzgame5)
add_dependencies(ExitWndHallTests KvRes QnLauncher)
