# Hall commands and lobby links (table tests with an event recorder), and the
# central event hub: pay addresses, service pages, tab marks, page-script
# refreshes and the modal windows with their re-entry guards.
kv_add_gtest(HubTests SOURCES HubHallCommandTests.cpp HubSlotCenterTests.cpp LIBS Korvane)
# The hub builds the main window and its dialogs from the shipped pack.
add_dependencies(HubTests KvRes)
