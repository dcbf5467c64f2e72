#include "KvDateReport.h"

KvDateReport::KvDateReport() = default;
KvDateReport::~KvDateReport() = default;
