#pragma once
#include "DUIStatic.h"
#include "KvExport.h"

// A static text whose multi-line form ("bmultiLines" 1) is laid out
// character by character: a character that does not fit the line starts
// the next one, and the two characters backslash and n (as layouts write
// them; a real line feed is drawn like any character) break the line.
// Lines are the height of "A" apart by "lineinter" pixels. One-line texts
// are the framework's.
//
// UI thread only.
class KV_EXPORT DUIStaticEx : public DM::DUIStatic {
  DMDECLARE_CLASS_NAME(DM::DUIStatic, L"StaticEx", DM::DMREG_Window)
 public:
  DUIStaticEx();
  ~DUIStaticEx() override;
  DUIStaticEx(const DUIStaticEx&) = delete;
  DUIStaticEx& operator=(const DUIStaticEx&) = delete;

  DM::DMCode DV_DrawText(DM::IDMCanvas* pCanvas, LPCWSTR pszBuf, int cchText, LPRECT lpRect,
                         UINT uFormat) override;
};
