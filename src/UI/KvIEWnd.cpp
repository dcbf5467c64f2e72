#include "KvIEWnd.h"

#include <ctime>

#include "DMApp.h"

KvIEWnd::KvIEWnd() = default;

KvIEWnd::~KvIEWnd() {
  // The filter list keeps a raw pointer: never leave it behind, even when
  // the window went without WM_DESTROY reaching this object.
  if (m_bFilterAdded) g_pDMApp->RemoveMessageFilter(this);
}

std::wstring KvIEWnd::BuildLoadAddress(const std::wstring& url, long long seconds) {
  // The parameter belongs to the query, which ends where a fragment begins.
  const size_t hash = url.find(L'#');
  std::wstring base = hash == std::wstring::npos ? url : url.substr(0, hash);
  const std::wstring fragment = hash == std::wstring::npos ? std::wstring() : url.substr(hash);
  if (base.find(L'?') == std::wstring::npos) {
    base += L'?';
  } else if (base.back() != L'?' && base.back() != L'&') {
    base += L'&';
  }
  return base + std::to_wstring(seconds) + fragment;
}

BOOL KvIEWnd::OnInitDialog(HWND wndFocus, LPARAM lInitParam) {
  (void)wndFocus;
  (void)lInitParam;
  m_pIE = FindChildByNameT<DM::DUIIE>(L"ieobj");
  if (m_pIE && !m_strUrl.empty()) {
    const std::wstring address =
        BuildLoadAddress(m_strUrl, static_cast<long long>(::time(nullptr)));
    m_pIE->OpenUrl(address.c_str(), 0, nullptr, nullptr, nullptr, 0);
  }
  if (!m_bFilterAdded) m_bFilterAdded = g_pDMApp->AddMessageFilter(this);
  return TRUE;
}

void KvIEWnd::OnActivate(UINT nState, BOOL bMinimized, HWND wndOther) {
  (void)bMinimized;
  // The owner keeps its own caption active while its page has the focus.
  HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  if (!owner) owner = ::GetParent(m_hWnd);
  if (owner) {
    ::PostMessageW(owner, kMsgActivateNotify, static_cast<WPARAM>(nState),
                   reinterpret_cast<LPARAM>(wndOther));
  }
  SetMsgHandled(FALSE);
}

void KvIEWnd::OnDestroy() {
  if (m_bFilterAdded) {
    g_pDMApp->RemoveMessageFilter(this);
    m_bFilterAdded = false;
  }
  // The web control goes with the control tree.
  m_pIE = nullptr;
  SetMsgHandled(FALSE);
}

BOOL KvIEWnd::PreTranslateMessage(MSG* pMsg) {
  if (!pMsg || pMsg->message != WM_SYSKEYDOWN || pMsg->wParam != VK_F4) return FALSE;
  return m_hWnd && ::GetActiveWindow() == m_hWnd ? TRUE : FALSE;
}
