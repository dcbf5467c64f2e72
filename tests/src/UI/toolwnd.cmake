# The tool-window manager and the embedded page window, with real windows
# built from the shipped pack; the page window loads from a loopback server.
# The page window tests need activation, which windows of parallel tests steal.
kv_add_gtest(ToolWndTests SOURCES ToolWndMgrTests.cpp ToolWndIETests.cpp LIBS Korvane
             RESOURCE_LOCK desktop_input)
add_dependencies(ToolWndTests KvRes)
