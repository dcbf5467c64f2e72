#include "HallToolBar.h"

HallToolBar::HallToolBar() = default;
HallToolBar::~HallToolBar() = default;

void HallToolBar::UpdateLayout() {}
