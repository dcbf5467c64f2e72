# The tab manager's page services, guest prompts and reactions to a login,
# in a real main window. The main window brings top-level windows of its
# own, so these hold the desktop lock of the tests that move the real cursor.
kv_add_gtest(TabSvcTests SOURCES TabSvcServicesTests.cpp TabSvcGuestTests.cpp TabSvcLoginTests.cpp
             LIBS Korvane RESOURCE_LOCK desktop_input)
add_dependencies(TabSvcTests KvRes)
