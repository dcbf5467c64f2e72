# The password box's key logic (no windows), and the password box and the
# picture combo box in real windows: real keys and clicks through
# SendInput (the desktop lock: the windows come to the front and the cursor
# moves).
kv_add_gtest(SafeKeyLogicTests SOURCES SafeKeyLogicTests.cpp LIBS Korvane)
kv_add_gtest(PwdBoxTests SOURCES SafeRichEditTests.cpp PicComboTests.cpp LIBS Korvane
             RESOURCE_LOCK desktop_input)
