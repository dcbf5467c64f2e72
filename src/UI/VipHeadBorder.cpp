#include "VipHeadBorder.h"

VipHeadBorder::VipHeadBorder() = default;
VipHeadBorder::~VipHeadBorder() = default;
