#include "ExitPopWndMgr.h"

ExitPopWndMgr::ExitPopWndMgr() = default;
ExitPopWndMgr::~ExitPopWndMgr() = default;

// Nothing to set up: the prompts are made when the user exits.
void ExitPopWndMgr::Init() {}

void ExitPopWndMgr::Uninit() {}
