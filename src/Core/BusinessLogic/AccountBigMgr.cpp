/*
 * Default construction plus start-up and shut-down calls with empty bodies.
 */
#include "AccountBigMgr.h"

AccountBigMgr::AccountBigMgr() = default;
AccountBigMgr::~AccountBigMgr() = default;

void AccountBigMgr::ConnectEvents() {}

void AccountBigMgr::Uninit() {}
