#include "DUIPngGif.h"

namespace DM {

DUIPngGif::DUIPngGif() = default;
DUIPngGif::~DUIPngGif() = default;

}  // namespace DM
