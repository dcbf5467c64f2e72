#include "GameNotifyMsgMgr.h"

GameNotifyMsgMgr::GameNotifyMsgMgr() = default;
GameNotifyMsgMgr::~GameNotifyMsgMgr() = default;

void GameNotifyMsgMgr::Clear() { m_lists.clear(); }

void GameNotifyMsgMgr::Fetch(const wchar_t* gameId, const wchar_t* serverId,
                             const wchar_t* passport) {
  (void)gameId;
  (void)serverId;
  (void)passport;
}

void GameNotifyMsgMgr::Remove(const wchar_t* gameId, const wchar_t* serverId,
                              const wchar_t* passport) {
  (void)gameId;
  (void)serverId;
  (void)passport;
}

GameNotifyMsgMgr::List* GameNotifyMsgMgr::FindList(const std::wstring& gameId, const std::wstring& serverId,
                                                   const std::wstring& passport) {
  for (List& list : m_lists) {
    if (list.game == gameId && list.server == serverId && list.passport == passport) return &list;
  }
  return nullptr;
}

const QnGameNotice* GameNotifyMsgMgr::GetNextNotice(const wchar_t* gameId, const wchar_t* serverId,
                                                    const wchar_t* passport) {
  List* list = FindList(gameId ? gameId : L"", serverId ? serverId : L"", passport ? passport : L"");
  if (list == nullptr || list->notices.empty()) return nullptr;
  if (list->next >= list->notices.size()) list->next = 0;
  return &list->notices[list->next++];
}

void GameNotifyMsgMgr::SetNoticesForTesting(const std::wstring& gameId, const std::wstring& serverId,
                                            const std::wstring& passport,
                                            const std::vector<QnGameNotice>& notices) {
  for (auto it = m_lists.begin(); it != m_lists.end(); ++it) {
    if (it->game == gameId && it->server == serverId && it->passport == passport) {
      m_lists.erase(it);
      break;
    }
  }
  if (!notices.empty()) m_lists.push_back(List{gameId, serverId, passport, notices, 0});
}
