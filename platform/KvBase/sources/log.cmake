# log area: the log, debug output, usage reports and crash dumps.
list(APPEND KVBASE_SOURCES
  src/Log.cpp
  src/LogCommon.cpp
  src/LogMask.cpp
  src/DebugHelper.cpp
  src/ReportSender.cpp
  src/MxrDataReport.cpp
  src/SimpleReport.cpp
  src/DumpReport.cpp
)
list(APPEND KVBASE_LIBS winhttp ole32 dbghelp)
list(APPEND KVBASE_TEST_SOURCES
  LogTests.cpp
  DebugHelperTests.cpp
  MxrDataReportTests.cpp
  DumpReportTests.cpp
)
