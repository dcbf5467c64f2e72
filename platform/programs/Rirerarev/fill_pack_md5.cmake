# Writes the MD5 of the key tool's package PACKAGE into the resource pack's
# copy of keytool.xml (FILE), in place of "{rirerarev_md5}".
file(MD5 "${PACKAGE}" md5)
file(READ "${FILE}" text)
string(REPLACE "{rirerarev_md5}" "${md5}" text "${text}")
file(WRITE "${FILE}" "${text}")
