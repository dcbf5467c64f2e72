# The 7z packages of the side programs that the hall installs itself (the
# toolbar, the key tool): the build packs a program, with whatever files lie
# beside it, into <name>.7z under ${KV_BIN_DIR}/side/, and writes the
# package description from the program folder's template with the archive's
# MD5 filled in. LobbyServices.exe serves that folder as /side/ (with
# "{base}" in an .xml standing for its own address). Nothing of it is
# committed.
#
#   kv_add_side_package(NAME <package> PROGRAM <target> TEMPLATE <file.xml.in>
#                       [FILES <more files packed beside the program>])
#
# In the template, @KV_PACKAGE_FILE@ is the archive's file name and
# @KV_PACKAGE_MD5@ its MD5 (lower-case hex).
find_program(KV_7ZZ 7zz REQUIRED)
set(KV_SIDE_PACKAGE_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/MakeSidePackage.cmake")

function(kv_add_side_package)
  cmake_parse_arguments(A "" "NAME;PROGRAM;TEMPLATE" "FILES" ${ARGN})
  set(out_dir "${KV_BIN_DIR}/side")
  set(stage "${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}-package")
  string(REGEX REPLACE "\\.in$" "" description "${A_TEMPLATE}")
  get_filename_component(description "${description}" NAME)
  # The files travel to the script "|"-separated: a list would be split by
  # the shell.
  string(REPLACE ";" "|" extra "${A_FILES}")
  add_custom_command(
    OUTPUT "${out_dir}/${A_NAME}.7z" "${out_dir}/${description}"
    COMMAND ${CMAKE_COMMAND} -DSTAGE=${stage} -DOUT_DIR=${out_dir} -DNAME=${A_NAME}
            -DSEVENZIP=${KV_7ZZ} -DTEMPLATE=${A_TEMPLATE} "-DFILES=$<TARGET_FILE:${A_PROGRAM}>|${extra}"
            -P "${KV_SIDE_PACKAGE_SCRIPT}"
    DEPENDS ${A_PROGRAM} "${A_TEMPLATE}" "${KV_SIDE_PACKAGE_SCRIPT}" ${A_FILES}
    COMMENT "Packing the side program ${A_NAME}" VERBATIM)
  add_custom_target(${A_NAME}_package ALL DEPENDS "${out_dir}/${A_NAME}.7z" "${out_dir}/${description}")
endfunction()
