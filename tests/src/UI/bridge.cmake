# The page-function bridge: the table, the page functions through
# GetIDsOfNames/Invoke, the sink's browser events, and a real web control
# whose page calls window.external.
kv_add_gtest(BridgeTests SOURCES BridgeJSFunTests.cpp BridgeWebEventTests.cpp LIBS Korvane)
# The new-window rule reads its settings from the shipped pack.
add_dependencies(BridgeTests KvRes)
