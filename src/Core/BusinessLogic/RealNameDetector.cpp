#include "RealNameDetector.h"

RealNameDetector::RealNameDetector() = default;
RealNameDetector::~RealNameDetector() = default;
