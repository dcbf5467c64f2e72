# The game-SDK bridge with the real SDK peer (SdkPeer.exe) over the real
# channel module: what the SDK asks of the hall, what the hall tells the
# SDK, the pipe's DACL, a second hall of the user, and the shut-down of the
# bridge's threads. The edition "100" has one SDK channel for all its users:
# its cases share a lock. Included from tests/src/Core.
kv_add_gtest(GameSdkBridgeTests SOURCES BusinessLogic/GameSdkBridgeTests.cpp LIBS Korvane advapi32
             RESOURCE_LOCK sdk_edition_100)
add_dependencies(GameSdkBridgeTests SdkPeer)
