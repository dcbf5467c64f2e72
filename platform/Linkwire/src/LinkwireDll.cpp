// Linkwire.dll: the endpoints, with their lines in the base library's log.
#include "Linkwire.h"
#include "LinkwireImpl.h"
#include "LinkwireLog.h"
#include "Log.h"

void LinkwireLog(int level, const std::wstring& text) { KVLOG(level, text); }

extern "C" LINKWIRE_API ILinkwire* CreateLinkwire() { return new linkwire::Endpoint(); }

extern "C" LINKWIRE_API void FreeLinkwire(ILinkwire* link) {
  if (!link) return;
  auto* endpoint = static_cast<linkwire::Endpoint*>(link);
  endpoint->Close();
  endpoint->Release();  // a receive thread left running keeps it until it ends
}
