#pragma once
#include <string>
#include <vector>

// One game of "mc.xml". A default record has every text empty, every flag
// false, no offset and no process names.
struct McGameConfig {
  std::wstring id;
  std::wstring name;
  std::wstring ver;
  std::wstring downFile;
  std::wstring downUrl;
  std::wstring md5;
  std::wstring runFile;
  std::wstring runParam;
  bool forceMc = false;
  bool autoDown = false;
  // Follow the game's child processes through the hook module.
  bool monitorprocesstree = false;
  // Non-zero "showtoolbar": the game gets no floating toolbar.
  bool showtoolbar = false;
  int toolbaroffsety = 0;
  // "processlist" as written, and its lower-cased ";"-separated names: the
  // executables that count as the game (none: every process of it).
  std::wstring processlist;
  std::vector<std::wstring> processNames;
  std::wstring blockUrl;
};
