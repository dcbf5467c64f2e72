#include "RealNameDetector.h"

RealNameDetector::RealNameDetector() = default;
RealNameDetector::~RealNameDetector() = default;

void RealNameDetector::TryShowWnd(bool forced) {
  (void)forced;
  ++m_nTryShow;
}
