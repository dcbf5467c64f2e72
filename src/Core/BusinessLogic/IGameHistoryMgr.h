#pragma once
#include <string>

#include "DMBase.h"

// The interface class of the game history (type 101): other modules and
// pages reach the history by this class name, whatever class the host
// registered for the type. The page-facing operations always answer true.
class IGameHistoryMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"IGameHistoryMgr", 101)
 public:
  virtual std::wstring GetList(int sort, int type) = 0;
  virtual bool Get(int sort, int type) = 0;
  virtual bool Add(int type, std::wstring gameId, std::wstring serverId, std::wstring account,
                   long long time) = 0;
  virtual bool Del(int sort, int type, std::wstring gameId, std::wstring serverId,
                   std::wstring account) = 0;
  virtual bool Top(int sort, int type, std::wstring gameId, std::wstring serverId,
                   std::wstring account) = 0;
  virtual bool UnTop(int sort, int type, std::wstring gameId, std::wstring serverId,
                     std::wstring account) = 0;
  virtual bool SetSort(int sort) = 0;
  virtual bool GetSort() = 0;
};
