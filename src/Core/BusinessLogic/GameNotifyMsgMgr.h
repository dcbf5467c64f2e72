#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "DMBase.h"
#include "KvExport.h"

// One game notice.
struct KV_EXPORT QnGameNotice {
  virtual ~QnGameNotice() = default;
  int id = 0;  // 0: invalid
  int force = 0;
  int forceInterval = 0;
  int64_t time = 0;
  std::wstring text;
};

// The notices of the games open in tabs (type 117).
//
// Not built yet: constructible by the object-type registry and registered,
// with the calls the start-up and shut-down make (Clear), which do nothing yet.
//
// UI thread only.
class KV_EXPORT GameNotifyMsgMgr : public DM::DMBase {
  DMDECLARE_CLASS_NAME(DM::DMBase, L"GameNotifyMsgMgr", 117)
 public:
  GameNotifyMsgMgr();
  ~GameNotifyMsgMgr() override;
  GameNotifyMsgMgr(const GameNotifyMsgMgr&) = delete;
  GameNotifyMsgMgr& operator=(const GameNotifyMsgMgr&) = delete;

  void Clear();
  // Starts the notice fetch of a game, server and account; Remove drops it.
  // Not built yet: there are no notices.
  void Fetch(const wchar_t* gameId, const wchar_t* serverId, const wchar_t* passport);
  void Remove(const wchar_t* gameId, const wchar_t* serverId, const wchar_t* passport);
  // The next notice of that game, server and account in rotation (each call
  // moves it on by one, starting over after the last); null when there is
  // no list for them. Owned by the manager, valid until the list changes.
  // Not built yet: the lists are only those a test gives.
  const QnGameNotice* GetNextNotice(const wchar_t* gameId, const wchar_t* serverId,
                                    const wchar_t* passport);
  // Tests: the list of that triple (compared case-sensitively), replacing
  // one there was; an empty list removes it.
  void SetNoticesForTesting(const std::wstring& gameId, const std::wstring& serverId,
                            const std::wstring& passport, const std::vector<QnGameNotice>& notices);

 private:
  struct List {
    std::wstring game;
    std::wstring server;
    std::wstring passport;
    std::vector<QnGameNotice> notices;
    size_t next = 0;
  };
  List* FindList(const std::wstring& gameId, const std::wstring& serverId, const std::wstring& passport);
  std::vector<List> m_lists;
};
