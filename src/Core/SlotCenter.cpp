#include "SlotCenter.h"

SlotCenter::SlotCenter() = default;
SlotCenter::~SlotCenter() = default;

void SlotCenter::Init() {}

void SlotCenter::Uninit() {}
