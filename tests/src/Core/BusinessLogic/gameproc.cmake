# The process tree and its utilities; the supervision of real McGame.exe
# processes with the hook module; the audio mute (Core Audio under Wine, a
# fake session manager, and the hook windows). Included from tests/src/Core.
kv_add_gtest(ProcessTreeTests SOURCES BusinessLogic/ProcessTreeTests.cpp LIBS Korvane)
kv_add_gtest(GameHookTests SOURCES BusinessLogic/CHookMgrTests.cpp BusinessLogic/GameMuteTests.cpp
             LIBS Korvane ole32)
add_dependencies(GameHookTests McGame quietline)
# Core Audio under Wine needs a playback device: the ALSA null device, from
# an .asoundrc in a HOME of the binary's own.
set(GAMEHOOK_HOME "${CMAKE_CURRENT_BINARY_DIR}/gamehook-home")
file(WRITE "${GAMEHOOK_HOME}/.asoundrc" "pcm.!default {\n  type null\n}\n")
set(gamehook_env_script "${CMAKE_CURRENT_BINARY_DIR}/GameHookTests_env.cmake")
file(WRITE "${gamehook_env_script}"
     "if(GameHookTests_TESTS)\n"
     "  set_tests_properties(\${GameHookTests_TESTS} PROPERTIES ENVIRONMENT\n"
     "                       \"KV_TEST_BIN=${KV_BIN_DIR};HOME=${GAMEHOOK_HOME}\")\n"
     "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${gamehook_env_script}")
