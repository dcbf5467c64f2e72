# Writes the MD5 of a package PACKAGE into the resource pack's copy of its
# description (FILE), in place of PLACEHOLDER ("{rirerarev_md5}", the key
# tool's, when none is given). The text comes from the pack's source
# (SOURCE), so a package made again gets its own MD5 even when the copy
# already holds an earlier one.
if(NOT PLACEHOLDER)
  set(PLACEHOLDER "{rirerarev_md5}")
endif()
file(MD5 "${PACKAGE}" md5)
file(READ "${SOURCE}" text)
string(REPLACE "${PLACEHOLDER}" "${md5}" text "${text}")
file(WRITE "${FILE}" "${text}")
