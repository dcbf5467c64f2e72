# The list of item panels, its combo box and the edit: tables of operations
# against real windows, input through the window procedure and one real
# click (the desktop lock: the windows are shown and the cursor moves).
kv_add_gtest(ItemListTests SOURCES ItemListBoxTests.cpp ItemComboEditTests.cpp LIBS Korvane
             RESOURCE_LOCK desktop_input)
