#pragma once
// The hall loads these from the host by id: 101 is the main icon, 102 the tray icon.
#define IDI_TZGAME 101
#define IDI_TRAY 102
