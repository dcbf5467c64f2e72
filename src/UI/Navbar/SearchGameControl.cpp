#include "SearchGameControl.h"

SearchGameControl::SearchGameControl() = default;
SearchGameControl::~SearchGameControl() = default;
