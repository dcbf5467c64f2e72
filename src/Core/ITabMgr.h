#pragma once
#include <string>

#include "DMBase.h"
#include "DMSmartPtrT.h"

class KvTabInfo;

// The interface class of the tab manager (type 104), answered as
// "IKvTabMgr".
class ITabMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"IKvTabMgr", 104)
 public:
  // Tag lookups: where is a bit set, 1 the sub tabs, 2 the main tabs, 3 the
  // sub tabs first and then the main tabs. Tags match without regard to
  // case; out is empty when no tab has the tag (or the tag is empty).
  static constexpr int kFindSubTabs = 1;
  static constexpr int kFindMainTabs = 2;
  virtual void FindTabInfo(DM::DMSmartPtrT<KvTabInfo>& out, std::wstring tag, int where) = 0;
  // Tells the pages whether they are on screen: bit 1 the sub tabs, bit 2
  // the main tabs (sub tabs first when both are set).
  virtual void NotifyTabsVisibility(int which) = 0;
};
