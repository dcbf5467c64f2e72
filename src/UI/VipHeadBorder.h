#pragma once
#include "DUIWindow.h"
#include "KvExport.h"

namespace DMAttr {
class KV_EXPORT VipHeadBorderAttr {
 public:
  static LPCWSTR SKIN_numSkin;  // the level badges, state level - 1
};
}  // namespace DMAttr

// The VIP frame over the user's head image: its "skin" is the frame, and
// the badge of the VIP level (state level - 1 of "numSkin") sits in the
// 16 x 16 square 30 pixels right of and 58 below the client's top left.
// Without a badge skin, or for a level the skin has no state for, only the
// frame is drawn.
//
// UI thread only.
class KV_EXPORT VipHeadBorder : public DM::DUIWindow {
  DMDECLARE_CLASS_NAME(DM::DUIWindow, L"vipheadborder", DM::DMREG_Window)
 public:
  static constexpr int kBadgeLeft = 30;
  static constexpr int kBadgeTop = 58;
  static constexpr int kBadgeSize = 16;

  VipHeadBorder();
  ~VipHeadBorder() override;
  VipHeadBorder(const VipHeadBorder&) = delete;
  VipHeadBorder& operator=(const VipHeadBorder&) = delete;

  DM::DMCode SetAttribute(LPCWSTR pszAttribute, LPCWSTR pszValue, bool bLoadXml = false) override;
  BOOL ProcessDuiMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  void SetVipLevel(int level);
  int GetVipLevel() const { return m_nVipLevel; }
  DM::IDMSkin* GetNumSkin() const { return m_pNumSkin.get(); }

 private:
  void PaintBadge(DM::IDMCanvas* pCanvas);

  int m_nVipLevel;
  DM::DMSmartPtrT<DM::IDMSkin> m_pNumSkin;
};
