#pragma once

#include "KvExport.h"

// The one check of names and paths from outside (configuration index
// entries, archive entries, package records) before they are put under a
// folder of ours. A name passes when it is a relative path that stays inside
// that folder and means the same file wherever it is opened:
// - not empty, no "\" or "/" at its start (rooted, UNC and device paths),
//   no ":" anywhere (drives, alternate streams), no control character;
// - "\" and "/" both separate components, and no component ends in a dot or
//   a blank: Windows drops those, so "a." and "a " would land on "a" and
//   ". ." would climb like "..";
// - no component is a device name ("CON", "PRN", "AUX", "NUL", "COM0" to
//   "COM9", "LPT0" to "LPT9", "CONIN$", "CONOUT$", in any letter case), with
//   or without an extension or blanks before it ("nul.txt", "aux .x"):
//   Windows opens those as devices in every folder.
// Empty components ("a//b") pass; Windows reads them as one separator.
// On false, *why (when given) says in a few words what is wrong. Callers log
// the refusal with the name (escaped and cut, as any text from outside).
KV_EXPORT bool IsSafeRelativeName(const wchar_t* name, const wchar_t** why = nullptr);
