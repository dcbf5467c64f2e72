#include "DUIPicListBox.h"

DUIPicListBox::DUIPicListBox() = default;
DUIPicListBox::~DUIPicListBox() = default;
