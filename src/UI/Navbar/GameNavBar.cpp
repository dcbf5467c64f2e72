#include "GameNavBar.h"

GameNavBar::GameNavBar() = default;
GameNavBar::~GameNavBar() = default;

void GameNavBar::SetForwardEnabled(KvContain* pContain, bool enabled) {
  (void)pContain;
  (void)enabled;
}

void GameNavBar::SetBackwardEnabled(KvContain* pContain, bool enabled) {
  (void)pContain;
  (void)enabled;
}
