#include "GameNavBar.h"

GameNavBar::GameNavBar() = default;
GameNavBar::~GameNavBar() = default;
