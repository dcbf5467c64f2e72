#include "KvTabPage.h"

KvTabPage::KvTabPage() = default;
KvTabPage::~KvTabPage() = default;
