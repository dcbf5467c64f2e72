/*
 * Resolves the DLL's exports into a table of function pointers and wraps that table in a Google
 * Test fixture. SetUp runs in a fixed order: the base class first, since it provides port_, then
 * Load, then initialisation unless init_ was cleared. Tests then call through api_ directly or
 * through the helpers Connect and Login. TearDown uninitialises the API before the base class is
 * torn down.
 */
#pragma once
// The exported login API of Korvane.dll, taken by its export names the way
// another program would (GetProcAddress), and a fixture that initialises it
// against vrn.dll and the real account service.
#include <windows.h>

#include <string>

#include "ChildProcess.h"
#include "ILoginVrnResult.h"
#include "VrnTestSupport.h"

namespace logintest {

// Each pointer's calling convention and parameter list must match the export exactly. No compiler
// checks this, because Load casts from an untyped address, and a wrong stdcall signature would
// unbalance the stack.
struct VrnApi {
  bool(__stdcall* initializeVrnWraper)(const wchar_t*, uint32_t, const wchar_t*, const wchar_t*, uint32_t,
                                       const wchar_t*);
  int32_t(__stdcall* uninitVrnWraper)(uint32_t);
  bool(__stdcall* connectVrn)(uint32_t, int32_t*, const wchar_t*, int32_t);
  bool(__stdcall* disconnectVrn)(uint32_t);
  bool(__stdcall* vrnIsConnected)();
  ILoginVrnResult*(__stdcall* userPswLoginVrn)(const wchar_t*, const wchar_t*, const wchar_t*, uint32_t);
  ILoginVrnResult*(__stdcall* userPswPicCodeLoginVrn)(const wchar_t*, const wchar_t*, const wchar_t*,
                                                      const wchar_t*, const wchar_t*, uint32_t, uint16_t);
  ILoginVrnResult*(__stdcall* userPswPhoneLoginVrn)(const wchar_t*, const wchar_t*, const wchar_t*,
                                                    const wchar_t*, uint32_t, uint16_t);
  ILoginVrnResult*(__stdcall* userPswHardwareLoginVrn)(const wchar_t*, const wchar_t*, const wchar_t*,
                                                       const wchar_t*, uint32_t, uint16_t);
  ILoginVrnResult*(__stdcall* userPswSMSLoginVrn)(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                                  uint32_t, uint16_t);
  ILoginVrnResult*(__stdcall* userPswSecQuesLoginVrn)(const wchar_t*, const wchar_t*, const wchar_t*,
                                                      const wchar_t*, const wchar_t*, uint32_t, uint16_t);
  ILoginVrnResult*(__stdcall* ticketLoginVrn)(const wchar_t*, const wchar_t*, const wchar_t*, uint32_t);
  ILoginVrnResult*(__stdcall* ticketPicCodeLoginVrn)(const wchar_t*, const wchar_t*, const wchar_t*,
                                                     const wchar_t*, const wchar_t*, uint32_t, uint16_t);
  ILoginVrnResult*(__stdcall* ticketPhoneLoginVrn)(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                                   uint32_t, uint16_t);
  ILoginVrnResult*(__stdcall* ticketHardwareLoginVrn)(const wchar_t*, const wchar_t*, const wchar_t*,
                                                      const wchar_t*, uint32_t, uint16_t);
  ILoginVrnResult*(__stdcall* ticketSMSLoginVrn)(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                                 uint32_t, uint16_t);
  ILoginVrnResult*(__stdcall* ticketSecQuesLoginVrn)(const wchar_t*, const wchar_t*, const wchar_t*,
                                                     const wchar_t*, const wchar_t*, uint32_t, uint16_t);
  bool(__stdcall* vrnSendSmsCode)(const wchar_t*, uint16_t, const wchar_t*, uint32_t, int32_t*, const wchar_t*);
  IPicCodeInfo2*(__stdcall* reqPicCode)(uint32_t, int32_t*);
  IRegisterResult*(__cdecl* registerNewUser)(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                             uint32_t);
  IOtpCode*(__stdcall* exchangeCode)(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                                     const wchar_t*, uint32_t);
  const wchar_t*(__stdcall* getTzTicket)(HWND);
  ITzInstanceList*(__stdcall* getTzInstanceList)();
  const wchar_t*(__stdcall* formatVrnWraperErrMsg)(int32_t, int32_t);

  // Every export by its name; false (with the missing name) when one is absent.
  bool Load(std::string* missing) {
    // GetModuleHandleW finds a module already in the process and adds no reference, so the DLL
    // must be loaded beforehand and stay loaded while the pointers are used.
    HMODULE korvane = GetModuleHandleW(L"Korvane.dll");
    bool all = korvane != nullptr;
    // A failed lookup doesn't stop the loading: the slot becomes null and the name is appended, so
    // one run reports every absent export. Without the module, that is the whole list.
    auto take = [&](auto& slot, const char* name) {
      FARPROC p = korvane ? GetProcAddress(korvane, name) : nullptr;
      if (!p) {
        all = false;
        *missing += std::string(name) + " ";
      }
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(reinterpret_cast<void*>(p));
    };
    // The number after @ is the byte count of the stdcall arguments in a 32-bit build, four for
    // each parameter here, even a uint16_t. Six parameters give 24, so a changed signature needs a
    // changed name too.
    take(initializeVrnWraper, "_initializeVrnWraper@24");
    take(uninitVrnWraper, "_uninitVrnWraper@4");
    take(connectVrn, "_connectVrn@16");
    take(disconnectVrn, "_disconnectVrn@4");
    take(vrnIsConnected, "_vrnIsConnected@0");
    take(userPswLoginVrn, "_userPswLoginVrn@16");
    take(userPswPicCodeLoginVrn, "_userPswPicCodeLoginVrn@28");
    take(userPswPhoneLoginVrn, "_userPswPhoneLoginVrn@24");
    take(userPswHardwareLoginVrn, "_userPswHardwareLoginVrn@24");
    take(userPswSMSLoginVrn, "_userPswSMSLoginVrn@24");
    take(userPswSecQuesLoginVrn, "_userPswSecQuesLoginVrn@28");
    take(ticketLoginVrn, "_ticketLoginVrn@16");
    take(ticketPicCodeLoginVrn, "_ticketPicCodeLoginVrn@28");
    take(ticketPhoneLoginVrn, "_ticketPhoneLoginVrn@24");
    take(ticketHardwareLoginVrn, "_ticketHardwareLoginVrn@24");
    take(ticketSMSLoginVrn, "_ticketSMSLoginVrn@24");
    take(ticketSecQuesLoginVrn, "_ticketSecQuesLoginVrn@28");
    take(vrnSendSmsCode, "_vrnSendSmsCode@24");
    take(reqPicCode, "_reqPicCode@8");
    // This one is cdecl, so its name carries neither underscore nor byte count.
    take(registerNewUser, "registerNewUser");
    take(exchangeCode, "_exchangeCode@24");
    take(getTzTicket, "_getTzTicket@4");
    take(getTzInstanceList, "_getTzInstanceList@0");
    take(formatVrnWraperErrMsg, "_formatVrnWraperErrMsg@8");
    return all;
  }
};

// The client identifier the tests log in with.
inline constexpr const wchar_t* kClientGuid = L"6F1C2B7A-0D3E-4A55-9B21-7C4E8D90A1B3";

// The API taken from Korvane.dll, initialised against vrn.dll beside the
// test and the account service of the fixture; uninitialised at the end.
class VrnApiTest : public kvtest::AccountServiceTest {
 protected:
  void SetUp() override {
    kvtest::AccountServiceTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so it has to be
    // checked here before port_ is used.
    if (HasFatalFailure()) return;
    std::string missing;
    ASSERT_TRUE(api_.Load(&missing)) << missing;
    if (init_) {
      ASSERT_TRUE(api_.initializeVrnWraper(L"0229", 0, (kvtest::BinDir() + L"vrn.dll").c_str(), L"127.0.0.1",
                                           static_cast<uint32_t>(port_), L"lg_vrn"));
    }
  }
  void TearDown() override {
    // Null when SetUp ended before Load, which is why api_ starts zeroed. TearDown runs even after
    // a failed SetUp.
    if (api_.uninitVrnWraper) api_.uninitVrnWraper(0);
    kvtest::AccountServiceTest::TearDown();
  }
  // The null host and port -1 leave the address to the one given at initialisation. Since error
  // starts at -1 and connectVrn leaves it alone when already connected, this returns false on a
  // second call without a disconnect between.
  bool Connect(uint32_t timeoutMs = 5000) {
    int32_t error = -1;
    return api_.connectVrn(timeoutMs, &error, nullptr, -1) && error == 0;
  }
  // Takes the plain password and sends its digest. The result is a record shared by later logins,
  // so copy any text needed after the next call.
  ILoginVrnResult* Login(const wchar_t* account, const std::string& password, uint32_t timeoutMs = 5000) {
    return api_.userPswLoginVrn(account, kvtest::DigestW(password).c_str(), kClientGuid, timeoutMs);
  }

  VrnApi api_{};
  // Cleared in a derived constructor, which runs before SetUp reads it.
  bool init_ = true;
};

}  // namespace logintest
