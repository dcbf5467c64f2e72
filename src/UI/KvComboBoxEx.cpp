#include "KvComboBoxEx.h"

namespace DM {

KvComboBoxEx::KvComboBoxEx() = default;
KvComboBoxEx::~KvComboBoxEx() = default;

}  // namespace DM
