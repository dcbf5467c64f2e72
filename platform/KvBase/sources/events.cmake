# events: Bundle, the event bus and timers, the task service, threads and
# locks, RAII handle owners, KvMapT/KvVecT.
list(APPEND KVBASE_SOURCES
  src/Bundle.cpp
  src/EventBus.cpp
  src/EventGlobal.cpp
  src/ITimer.cpp
  src/TimeByKey.cpp
  src/TaskSvc.cpp
  src/CThreadBase.cpp
  src/CSynchronousObject.cpp
  src/KvHandle.cpp
  src/KvHandleInet.cpp
)
list(APPEND KVBASE_LIBS winhttp wininet gdi32 ole32 oleaut32)
list(APPEND KVBASE_TEST_SOURCES
  BundleTests.cpp
  EventGlobalTests.cpp
  TimerTests.cpp
  TaskSvcTests.cpp
  ThreadSyncTests.cpp
  KvHandleTests.cpp
  KvContainerTests.cpp
)
list(APPEND KVBASE_BENCH_SOURCES EventBench.cpp)
