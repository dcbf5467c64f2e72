# The 7z extraction fixtures, made at build time beside the test binary as
# Unzip7zFixtures\: archives of every method 7zz writes, the trees they were
# made from, and hostile or damaged archives (see make_7z_fixtures.py).
find_program(KV_7ZZ 7zz REQUIRED)
set(UNZIP7Z_FIXTURE_STAMP "${CMAKE_CURRENT_BINARY_DIR}/unzip7z_fixtures.stamp")
add_custom_command(OUTPUT "${UNZIP7Z_FIXTURE_STAMP}"
  COMMAND python3 "${CMAKE_CURRENT_SOURCE_DIR}/make_7z_fixtures.py" "${KV_BIN_DIR}/Unzip7zFixtures" "${KV_7ZZ}"
  COMMAND ${CMAKE_COMMAND} -E touch "${UNZIP7Z_FIXTURE_STAMP}"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/make_7z_fixtures.py"
  COMMENT "Making the 7z test archives")
add_custom_target(Unzip7zFixtures DEPENDS "${UNZIP7Z_FIXTURE_STAMP}")
add_dependencies(CoreTests Unzip7zFixtures)
