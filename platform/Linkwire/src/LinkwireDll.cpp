// Linkwire.dll: the endpoints, with their lines in the base library's log.
#include "Linkwire.h"
#include "LinkwireImpl.h"
#include "LinkwireLog.h"
#include "Log.h"

void LinkwireLog(int level, const std::wstring& text) { KVLOG(level, text); }

extern "C" LINKWIRE_API ILinkwire* CreateLinkwire() { return new linkwire::Endpoint(); }

extern "C" LINKWIRE_API void FreeLinkwire(ILinkwire* link) {
  delete static_cast<linkwire::Endpoint*>(link);
}
