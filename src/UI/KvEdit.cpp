#include "KvEdit.h"

KvEdit::KvEdit() = default;
KvEdit::~KvEdit() = default;
