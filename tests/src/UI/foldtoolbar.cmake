# The folding navigation row and the hall tool bar: real windows from the
# shipped pack; the fold layout's menu follows the real cursor (the desktop
# lock).
kv_add_gtest(FoldToolBarTests SOURCES FoldLayoutTests.cpp HallToolBarTests.cpp LIBS Korvane
             RESOURCE_LOCK desktop_input)
add_dependencies(FoldToolBarTests KvRes)
