#include "RBButton.h"

RBButton::RBButton() = default;
RBButton::~RBButton() = default;
