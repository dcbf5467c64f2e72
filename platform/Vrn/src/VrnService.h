#pragma once
// The SDK's two classes, as the class factory makes them. Both must be
// created on a thread that runs a message loop: their events are delivered
// there (VrnEventSource.h).
#include "VrnObject.h"

namespace vrn {

// A new login object (IVrnService) or helper (ITzHelper), asked for iid.
HRESULT CreateVrnService(REFIID iid, void** out);
HRESULT CreateTzHelper(REFIID iid, void** out);

}  // namespace vrn
