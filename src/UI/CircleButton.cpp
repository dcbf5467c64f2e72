#include "CircleButton.h"

CircleButton::CircleButton() = default;
CircleButton::~CircleButton() = default;
