# util: JSON, INI files, text/URL/codec/digest/time helpers, the voice-chat
# client's install test and pinyin. Included from platform/KvBase, so
# CMAKE_CURRENT_BINARY_DIR is KvBase's binary folder.

# The character-to-pinyin table is generated from the Unicode Han database at
# build time (KV_UNIHAN_READINGS comes from scripts/setup).
if(NOT KV_UNIHAN_READINGS OR NOT EXISTS "${KV_UNIHAN_READINGS}")
  message(FATAL_ERROR "KV_UNIHAN_READINGS (Unihan_Readings.txt.bz2 of unicode-data) is missing: run scripts/setup")
endif()
set(KV_PINYIN_TABLE "${CMAKE_CURRENT_BINARY_DIR}/generated/PinyinTable.inc")
add_custom_command(
  OUTPUT "${KV_PINYIN_TABLE}"
  COMMAND python3 "${CMAKE_CURRENT_SOURCE_DIR}/tools/gen_pinyin.py" "${KV_UNIHAN_READINGS}" "${KV_PINYIN_TABLE}"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tools/gen_pinyin.py" "${KV_UNIHAN_READINGS}"
  COMMENT "Generating the pinyin table from Unihan kMandarin readings"
  VERBATIM)

list(APPEND KVBASE_SOURCES
  src/JSObject.cpp
  src/IniFile.cpp
  src/KvString.cpp
  src/KvFormat.cpp
  src/KvCodec.cpp
  src/KvTime.cpp
  src/KvInstall.cpp
  src/KvPinyin.cpp
  "${KV_PINYIN_TABLE}")
list(APPEND KVBASE_LIBS ole32 advapi32)

list(APPEND KVBASE_BENCH_SOURCES UtilBench.cpp)
list(APPEND KVBASE_TEST_SOURCES
  JSObjectTests.cpp
  IniFileTests.cpp
  KvStringTests.cpp
  KvFormatTests.cpp
  KvCodecTests.cpp
  KvTimeTests.cpp
  KvInstallTests.cpp
  KvPinyinTests.cpp)
