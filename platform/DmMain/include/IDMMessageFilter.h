#pragma once
#include <windows.h>

namespace DM {

// A pre-translation filter: the framework's message loops (DMMsgLoop, the
// modal loop of DMHDialog::DoModal, DMApp::Run) offer every message of the
// UI thread to the filters registered with DMApp::AddMessageFilter before
// translating and dispatching it; the newest filter is asked first, and an
// answer of TRUE swallows the message (no later filter, no dispatch).
class IDMMessageFilter {
 public:
  virtual ~IDMMessageFilter() {}
  virtual BOOL PreTranslateMessage(MSG* pMsg) = 0;
};

}  // namespace DM
