# The cache-clearing and game-repair tools with their workers, against the
# real WinINet cache of the test prefix (seeded per test), a private APPDATA
# for the Flash folders and a registry key of the tests' own. The cache is
# one per prefix, so these tests hold its lock.
kv_add_gtest(RepairToolTests SOURCES ClearCacheTests.cpp RepairWorkerTests.cpp GameRepairWndTests.cpp
             WorkerThreadTests.cpp
             LIBS Korvane RESOURCE_LOCK urlcache)
add_dependencies(RepairToolTests KvRes)
