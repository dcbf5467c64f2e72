# Script half of SidePackage.cmake: stages FILES ("|"-separated), packs them into
# OUT_DIR/NAME.7z with SEVENZIP and writes the description from TEMPLATE.
# The archive is made under a temporary name and moved in place, so a
# broken run never leaves a package whose MD5 the description does not name.
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}" "${OUT_DIR}")
string(REPLACE "|" ";" FILES "${FILES}")
foreach(f IN LISTS FILES)
  if(f)
    file(COPY "${f}" DESTINATION "${STAGE}")
  endif()
endforeach()
set(archive "${OUT_DIR}/${NAME}.7z")
file(REMOVE "${archive}.part")
execute_process(COMMAND "${SEVENZIP}" a -bso0 -bsp0 -t7z "${archive}.part" .
                WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "7zz could not pack ${NAME} (${rc})")
endif()
file(RENAME "${archive}.part" "${archive}")
file(MD5 "${archive}" KV_PACKAGE_MD5)
string(TOLOWER "${KV_PACKAGE_MD5}" KV_PACKAGE_MD5)
set(KV_PACKAGE_FILE "${NAME}.7z")
string(REGEX REPLACE "\\.in$" "" description "${TEMPLATE}")
get_filename_component(description "${description}" NAME)
configure_file("${TEMPLATE}" "${OUT_DIR}/${description}" @ONLY NEWLINE_STYLE UNIX)
