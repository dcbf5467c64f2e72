/*
 * Shows, reuses and destroys the download windows through smart pointers, checking IsWindow first
 * because an object kept here can outlive its window. Entries leave the map either before the
 * keeper destroys the window or when the window's close event reports its game id. Uninit can be
 * called more than once, and the destructor relies on that.
 */
#include "McWindowKeeper.h"

#include "EventGlobal.h"
#include "McLoadErrWindow.h"
#include "McLoadingWindow.h"

McWindowKeeper::McWindowKeeper() {
  EventGlobal::connectEvent("GSEVT_MC_LOADINGWINDOWCLOSE", this,
                            &McWindowKeeper::OnLoadingWindowClose);
  m_bConnected = true;
}

McWindowKeeper::~McWindowKeeper() { Uninit(); }

void McWindowKeeper::ShowLoadingWindow(const std::wstring& gameId, const std::wstring& gameName) {
  auto it = m_loading.find(gameId);
  // A window that went with its owner is made again.
  if (it != m_loading.end() && !it->second->IsWindow()) {
    m_loading.erase(it);
    it = m_loading.end();
  }
  if (it == m_loading.end()) {
    DM::DMSmartPtrT<McLoadingWindow> wnd = McLoadingWindow::Create();
    if (!wnd) return;
    it = m_loading.emplace(gameId, wnd).first;
  }
  // Held across Show: nothing it does may take the entry's reference away.
  DM::DMSmartPtrT<McLoadingWindow> wnd = it->second;
  wnd->Show(gameId, gameName);
}

void McWindowKeeper::CloseLoadingWindow(const std::wstring& gameId) {
  auto it = m_loading.find(gameId);
  if (it == m_loading.end()) return;
  // The local reference keeps the object alive once the erase has dropped the map's, so
  // DestroyWindow still has something to work on; the entry is gone before any callback can look
  // for it.
  DM::DMSmartPtrT<McLoadingWindow> wnd = it->second;
  m_loading.erase(it);
  if (wnd->IsWindow()) wnd->DestroyWindow();
}

void McWindowKeeper::ShowErrorWindow(const std::wstring& code, const Bundle* request) {
  if (!m_pErrorWnd || !m_pErrorWnd->IsWindow()) m_pErrorWnd = McLoadErrWindow::Create();
  if (m_pErrorWnd) m_pErrorWnd->Show(code, request);
}

bool McWindowKeeper::OnLoadingWindowClose(EventSender*, Bundle& data) {
  const std::wstring gameId = data.getStringW(L"szGameId");
  // The window is destroying itself; the framework holds it until then.
  m_loading.erase(gameId);
  return true;
}

void McWindowKeeper::Uninit() {
  if (m_bConnected) EventGlobal::removeEventIfThis(this);
  m_bConnected = false;
  if (m_pErrorWnd) {
    if (m_pErrorWnd->IsWindow()) m_pErrorWnd->DestroyWindow();
    m_pErrorWnd.Release();
  }
  std::map<std::wstring, DM::DMSmartPtrT<McLoadingWindow>> loading;
  // Emptied by the swap, m_loading can be changed by a callback during DestroyWindow without
  // upsetting the loop over the local map.
  loading.swap(m_loading);
  for (auto& entry : loading) {
    if (entry.second->IsWindow()) entry.second->DestroyWindow();
  }
}

McLoadingWindow* McWindowKeeper::GetLoadingWindowForTesting(const std::wstring& gameId) {
  auto it = m_loading.find(gameId);
  return it == m_loading.end() ? nullptr : it->second.get();
}
