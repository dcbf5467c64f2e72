# The login identity, the remembered users and the user information with its
# head images (against LobbyServices.exe), and the login results in a real
# main window. Included from tests/src/Core; they share the hall fixtures of
# tests/src/UI.
set(KV_LOGIN_TEST_DEFS KV_LOBBY_DATA_DIR=L"${CMAKE_SOURCE_DIR}/platform/LobbyServices/data")
kv_add_gtest(LoginIdentityTests SOURCES Login/LoginUserInfoTests.cpp Login/QnUserHistoryTests.cpp
             BusinessLogic/UserInfoMgrTests.cpp LIBS Korvane)
kv_add_gtest(LoginResultTests SOURCES Login/LoginResultHandlerTests.cpp
             LIBS Korvane wininet RESOURCE_LOCK desktop_input)
foreach(t LoginIdentityTests LoginResultTests)
  target_include_directories(${t} PRIVATE "${CMAKE_SOURCE_DIR}/tests/src/UI" "${CMAKE_CURRENT_SOURCE_DIR}/Login")
  target_compile_definitions(${t} PRIVATE ${KV_LOGIN_TEST_DEFS})
  add_dependencies(${t} KvRes LobbyServices)
endforeach()
