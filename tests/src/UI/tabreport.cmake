# Tab usage reports (keys, and the open/load/close reports through the real
# usage reporter and real page proxies) and the reopening of games left open
# (stored form, save and reopen against the real per-user settings file, on
# a test clock).
kv_add_gtest(TabReportTests SOURCES TabReportKeyTests.cpp TabReportFlowTests.cpp
  UncloseFormatTests.cpp UncloseReopenTests.cpp LIBS Korvane)
add_dependencies(TabReportTests KvRes)
