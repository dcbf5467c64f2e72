# The small controls and the about and invite windows, in real windows
# built from layouts and the shipped pack. The hot-key box takes real keys
# and the invite window uses the real clipboard (the desktop lock). The
# binary carries a version resource (file 1.2.3.4, product 5.6.7.8) that
# the about window reads from the running program.
kv_add_gtest(SmallCtlTests SOURCES SmallCtlTests.cpp AboutInviteTests.cpp
             ${CMAKE_SOURCE_DIR}/tests/platform/KvBase/QnFileInfoTests.rc
             LIBS Korvane RESOURCE_LOCK desktop_input)
add_dependencies(SmallCtlTests KvRes)
