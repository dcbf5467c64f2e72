#include "DUIComboBoxEx.h"

DUIComboBoxEx::DUIComboBoxEx() = default;
DUIComboBoxEx::~DUIComboBoxEx() = default;
