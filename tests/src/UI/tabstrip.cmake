# The tab strips and the tab data records: geometry, selection, deletion,
# mouse input through a real (hidden) host window, and drawing through a
# recording canvas.
kv_add_gtest(TabStripTests SOURCES TabStripInfoTests.cpp TabStripGeometryTests.cpp
  TabStripSelectionTests.cpp TabStripMouseTests.cpp TabStripDrawTests.cpp LIBS Korvane)
