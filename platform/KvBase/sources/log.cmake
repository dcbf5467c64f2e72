list(APPEND KVBASE_SOURCES src/Log.cpp)
