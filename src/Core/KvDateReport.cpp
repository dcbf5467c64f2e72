/*
 * Ties the reporter's life to the facade's: the constructor creates it, the destructor deletes it,
 * callers borrow it.
 */
#include "KvDateReport.h"

#include "MxrDataReport.h"

KvDateReport::KvDateReport() : m_pReporter(new MxrDataReport()) {}

KvDateReport::~KvDateReport() {
  delete m_pReporter;
  m_pReporter = nullptr;
}

MxrDataReport* KvDateReport::GetDataReport() { return m_pReporter; }
