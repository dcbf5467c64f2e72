# Writes keytool.xml, the key tool's package description, for the package
# PACKAGE into OUT. "{base}" stands for the address of the lobby services
# that serve it (LobbyServices.exe puts its own in as it answers).
file(MD5 "${PACKAGE}" md5)
get_filename_component(name "${PACKAGE}" NAME)
file(WRITE "${OUT}" "<?xml version=\"1.0\" encoding=\"utf-8\"?>
<root ver=\"1\">
  <file>
    <item2 ver=\"3\" sdkver=\"3\" file=\"rirerarev_old.7z\" url=\"{base}/keytool/rirerarev_old.7z\" md5=\"\"/>
    <item2 ver=\"1\" sdkver=\"4\" file=\"${name}\" url=\"{base}/keytool/${name}\" md5=\"${md5}\"/>
  </file>
  <config>
    <guide ver=\"1\" delay=\"1800\" file=\"keytoolguide.7z\" pack=\"{base}/keytool/keytoolguide.7z\"/>
    <tray delay=\"1800\" content=\"按键辅助工具正在运行\"/>
  </config>
</root>
")
