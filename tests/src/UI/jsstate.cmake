# The page functions for state, reports, clocks, game history and the task
# reminder, through the sink's GetIDsOfNames/Invoke on a real web control;
# the shown game against a main window built from the shipped pack (the
# desktop lock: it creates the lobby's windows in this process).
kv_add_gtest(JsStateTests SOURCES JsStateCallTests.cpp JsStateActiveGameTests.cpp LIBS Korvane
             RESOURCE_LOCK desktop_input)
add_dependencies(JsStateTests KvRes)
