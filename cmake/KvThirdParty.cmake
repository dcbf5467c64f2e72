# Third-party code, built from the source packages scripts/setup unpacked.
# None of it is in the repository.

# GoogleTest / GoogleMock from Debian's googletest sources.
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory("${KV_GTEST_DIR}" "${CMAKE_BINARY_DIR}/third_party/googletest" EXCLUDE_FROM_ALL)

# RapidJSON: header only, the one JSON library (JSObject's reader and
# writer). The system include folder must never be on the mingw include
# path, so the headers are linked into a folder of our own.
set(KV_TP_INCLUDE "${CMAKE_BINARY_DIR}/third_party/include")
file(MAKE_DIRECTORY "${KV_TP_INCLUDE}")
if(NOT KV_RAPIDJSON_DIR OR NOT EXISTS "${KV_RAPIDJSON_DIR}/reader.h")
  message(FATAL_ERROR "KV_RAPIDJSON_DIR (rapidjson-dev's headers) is missing: run scripts/setup")
endif()
file(CREATE_LINK "${KV_RAPIDJSON_DIR}" "${KV_TP_INCLUDE}/rapidjson" SYMBOLIC)
add_library(kv_rapidjson INTERFACE)
target_include_directories(kv_rapidjson SYSTEM INTERFACE "${KV_TP_INCLUDE}")

# cpp-httplib: single header.
file(MAKE_DIRECTORY "${KV_TP_INCLUDE}/httplib")
file(CREATE_LINK "${KV_HTTPLIB_DIR}/httplib.h" "${KV_TP_INCLUDE}/httplib/httplib.h" SYMBOLIC)
add_library(kv_httplib INTERFACE)
target_include_directories(kv_httplib SYSTEM INTERFACE "${KV_TP_INCLUDE}/httplib")
target_compile_definitions(kv_httplib INTERFACE _WIN32_WINNT=0x0A00)
target_link_libraries(kv_httplib INTERFACE ws2_32 crypt32)

# pugixml, in wide-character mode. It is compiled into KvBase.dll and
# exported from there, so that every module shares one copy and XML nodes can
# travel in event payloads.
add_library(kv_pugixml OBJECT "${KV_PUGIXML_DIR}/src/pugixml.cpp")
target_include_directories(kv_pugixml SYSTEM PUBLIC "${KV_PUGIXML_DIR}/src")
target_compile_definitions(kv_pugixml PUBLIC PUGIXML_WCHAR_MODE PRIVATE "PUGIXML_API=__declspec(dllexport)")

# The LZMA SDK's 7z decoder (C).
set(KV_7Z_C "${KV_7ZIP_DIR}/C")
set(KV_7Z_FILES 7zAlloc 7zArcIn 7zBuf 7zCrc 7zCrcOpt 7zDec 7zFile 7zStream Bcj2 Bra Bra86
                BraIA64 CpuArch Delta Lzma2Dec LzmaDec Ppmd7 Ppmd7Dec)
set(KV_7Z_SOURCES "")
foreach(f IN LISTS KV_7Z_FILES)
  list(APPEND KV_7Z_SOURCES "${KV_7Z_C}/${f}.c")
endforeach()
# LzmaDec.c is compiled with its two decode entry points renamed, so that the
# LZMA2 and 7z decoders in this library call the paced functions of the
# original names in src/Core/Lzma7zReader.cpp, which call the SDK's under the
# new names. Whatever links this library links that file too.
set_source_files_properties("${KV_7Z_C}/LzmaDec.c" PROPERTIES COMPILE_DEFINITIONS
  "LzmaDec_DecodeToDic=KvLzmaDec_DecodeToDicUnpaced;LzmaDec_DecodeToBuf=KvLzmaDec_DecodeToBufUnpaced")
# Built with the project's flags (-O2): on the 7z benchmark's package, -O3,
# -march=pentium4 (SSE2), -march=core2 and 32-bit probabilities
# (Z7_LZMA_PROB32) all decoded within the noise of it, under 5% either way.
add_library(kv_lzma7z STATIC ${KV_7Z_SOURCES})
# PRIVATE: the one wrapper that includes the SDK's headers adds the folder to
# its own source (KV_7Z_C), so no other source of a linking target sees them.
target_include_directories(kv_lzma7z SYSTEM PRIVATE "${KV_7Z_C}")
target_compile_definitions(kv_lzma7z PRIVATE Z7_PPMD_SUPPORT UNICODE _UNICODE)
