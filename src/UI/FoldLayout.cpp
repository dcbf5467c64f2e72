#include "FoldLayout.h"

FoldLayout::FoldLayout() = default;
FoldLayout::~FoldLayout() = default;
