#pragma once
#include "DUIGif.h"
#include "KvExport.h"

namespace DMAttr {
class KV_EXPORT DUIPngGifAttr {
 public:
  static LPCWSTR SKIN_pnggifskin;  // the skin whose states are the frames
  static LPCWSTR uint_elapse;      // hundredths of a second per frame
};
}  // namespace DMAttr

namespace DM {

// An animation made of the states of an ordinary skin ("pnggifskin"): each
// state, laid side by side in the skin's picture, is one frame, shown for
// "elapse" hundredths of a second (default 10). The delay applies to the
// frames there are and to those made later, so the attributes may come in
// any order.
//
// UI thread only.
class KV_EXPORT DUIPngGif : public DM::DUIGif {
  DMDECLARE_CLASS_NAME(DM::DUIGif, L"pnggif", DM::DMREG_Window)
 public:
  DUIPngGif();
  ~DUIPngGif() override;
  DUIPngGif(const DUIPngGif&) = delete;
  DUIPngGif& operator=(const DUIPngGif&) = delete;

  DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml) override;

  WORD GetFrameDelay() const { return m_nFrameDelay; }

 private:
  bool LoadFrames(LPCWSTR skinName);

  WORD m_nFrameDelay;
};

}  // namespace DM
