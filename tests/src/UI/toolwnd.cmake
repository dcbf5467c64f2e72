# The tool-window manager and the embedded page window, with real windows
# built from the shipped pack; the page window loads from a loopback server.
kv_add_gtest(ToolWndTests SOURCES ToolWndMgrTests.cpp ToolWndIETests.cpp LIBS Korvane)
add_dependencies(ToolWndTests KvRes)
