#include "KvIERealWnd.h"

KvIERealWnd::KvIERealWnd() = default;
KvIERealWnd::~KvIERealWnd() = default;
