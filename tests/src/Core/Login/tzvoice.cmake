# The voice-client link and monitor against real tz.exe processes, and the
# tickets through vrn.dll against the account service. Included from
# tests/src/Core. The clients' windows are seen desktop-wide: the same lock
# as the other tests with voice-client windows.
kv_add_gtest(TzVoiceTests SOURCES Login/TzVoiceTests.cpp Login/TzMonitorTests.cpp
             LIBS Korvane ole32 RESOURCE_LOCK voice_client)
target_include_directories(TzVoiceTests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/Login")
add_dependencies(TzVoiceTests tz vrn LobbyServices)
