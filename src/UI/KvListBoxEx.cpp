#include "KvListBoxEx.h"

namespace DM {

KvListBoxEx::KvListBoxEx() = default;
KvListBoxEx::~KvListBoxEx() = default;

}  // namespace DM
