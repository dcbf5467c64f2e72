/*
 * Supplies default construction and lifecycle calls whose bodies are empty.
 */
#include "AccountManagedMgr.h"

AccountManagedMgr::AccountManagedMgr() = default;
AccountManagedMgr::~AccountManagedMgr() = default;

void AccountManagedMgr::ConnectEvents() {}

void AccountManagedMgr::Uninit() {}
