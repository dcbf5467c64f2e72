#include "DUIStaticEx.h"

DUIStaticEx::DUIStaticEx() = default;
DUIStaticEx::~DUIStaticEx() = default;
