#include "TabReportMgr.h"

TabReportMgr::TabReportMgr() = default;
TabReportMgr::~TabReportMgr() = default;

void TabReportMgr::Init() {}

void TabReportMgr::Uninit() {}
