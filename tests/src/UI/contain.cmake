# The page proxy: against a recording page host, and against the real
# PageHost.dll when it is part of the build.
kv_add_gtest(ContainTests SOURCES ContainTests.cpp LIBS Korvane)
if(TARGET PageHost)
  target_sources(ContainTests PRIVATE ContainPageHostTests.cpp)
  target_link_libraries(ContainTests PRIVATE PageHost)
endif()
