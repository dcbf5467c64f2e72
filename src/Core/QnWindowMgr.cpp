#include "QnWindowMgr.h"

QnWindowMgr::QnWindowMgr() = default;
QnWindowMgr::~QnWindowMgr() = default;
