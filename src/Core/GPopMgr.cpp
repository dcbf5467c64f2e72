#include "GPopMgr.h"

#include "UrlHelper.h"

GPopMgr::GPopMgr() = default;
GPopMgr::~GPopMgr() = default;

void GPopMgr::Init() {}

void GPopMgr::Uninit() { m_popups.clear(); }

void GPopMgr::OnMainWndMove(int x, int y) {
  (void)x;
  (void)y;
}

int GPopMgr::ShowPopUpWnd(const std::wstring& key, const std::wstring& title, int x, int y,
                          int width, int height, const std::wstring& skin,
                          const std::wstring& url, HWND parent, int style, int refPos) {
  if (width < 1 || height < 1 || !UrlHelper::IsValidUrl(url)) return 0;
  PopUpRequest& popup = m_popups[key];
  if (popup.id == 0) popup.id = m_nextId++;
  popup.title = title;
  popup.x = x;
  popup.y = y;
  popup.width = width;
  popup.height = height;
  popup.skin = skin;
  popup.url = url;
  popup.parent = parent;
  popup.style = style;
  popup.refPos = refPos;
  return popup.id;
}

bool GPopMgr::GetPopUpRequest(const std::wstring& key, PopUpRequest& out) const {
  auto it = m_popups.find(key);
  if (it == m_popups.end()) return false;
  out = it->second;
  return true;
}
