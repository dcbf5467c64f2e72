#include "FoldLayoutButton.h"

FoldLayoutButton::FoldLayoutButton() = default;
FoldLayoutButton::~FoldLayoutButton() = default;
