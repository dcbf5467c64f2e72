# Writes the MD5 of the key tool's package PACKAGE into the resource pack's
# copy of keytool.xml (FILE), in place of "{rirerarev_md5}". The text comes
# from the pack's source (SOURCE), so a package made again gets its own MD5
# even when the copy already holds an earlier one.
file(MD5 "${PACKAGE}" md5)
file(READ "${SOURCE}" text)
string(REPLACE "{rirerarev_md5}" "${md5}" text "${text}")
file(WRITE "${FILE}" "${text}")
