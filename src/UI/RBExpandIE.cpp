#include "RBExpandIE.h"

RBExpandIE::RBExpandIE() = default;
RBExpandIE::~RBExpandIE() = default;
