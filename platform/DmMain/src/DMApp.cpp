/*
 * Keeps one DMApp at a time live and passes its calls on to a DMAppImpl. The constructor claims
 * g_app; the object that wins owns the implementation and publishes it with DMAppImpl::SetCurrent,
 * while one that loses keeps a null m_impl. The forwarding methods test m_impl first, so a losing
 * object answers DM_ECODE_FAIL, null or an empty value. getSingletonPtr makes the object on first
 * use when the program has made none.
 */
#include "DMApp.h"

#include <atomic>
#include <mutex>

#include "DMAppInternal.h"
#include "DMLogDispatch.h"

DM_SINGLETON_INSTANCE(DM::DMApp);

namespace DM {

namespace {

std::atomic<DMApp*> g_app{nullptr};

}  // namespace

// Looks the module up by this function's own address, so it finds the DLL holding this code and
// not the executable. The reference count stays unchanged, so no FreeLibrary has to follow.
HMODULE DMModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&DMModule), &module);
  return module;
}

DMApp::DMApp(HINSTANCE hInst) {
  DMApp* expected = nullptr;
  if (!g_app.compare_exchange_strong(expected, this)) {
    // A second application object would split the registry and the skin
    // pool in two; this one stays inert and the first stays current.
    ms_Singleton = expected;
    DMLOG(4, L"[dmapp] an application object exists already; this one does nothing");
    return;
  }
  m_impl.reset(new DMAppImpl(hInst ? hInst : DMModule()));
  DMAppImpl::SetCurrent(m_impl.get());
}

DMApp::~DMApp() {
  // A losing object stops here, or it would clear the current pointers of the live one.
  if (!m_impl) return;
  // Shutdown runs while the implementation is still current, because plug-ins and skins may call
  // the framework as they go. g_app is cleared last, after which a new DMApp can claim it.
  m_impl->Shutdown();
  DMAppImpl::SetCurrent(nullptr);
  m_impl.reset();
  g_app.store(nullptr);
}

DMApp* DMApp::getSingletonPtr() {
  DMApp* app = g_app.load();
  if (app) return app;
  static std::mutex creating;
  std::lock_guard<std::mutex> guard(creating);
  // Asked again under the mutex: another thread may have made the object while this one waited.
  // The constructor stores itself in g_app.
  app = g_app.load();
  if (app == nullptr) {
    // Lives until the process ends: see the class comment.
    app = new DMApp();
  }
  return app;
}

DMApp& DMApp::getSingleton() { return *getSingletonPtr(); }

HINSTANCE DMApp::GetDUIInstance() const { return m_impl ? m_impl->Instance() : nullptr; }

// Holds the return statement itself, for the methods that answer a DMCode; the others spell out
// their own empty value.
#define DMAPP_FORWARD(call) return m_impl ? m_impl->call : DM_ECODE_FAIL

DMCode DMApp::Register(IDMReg& helper, bool bReplace) { DMAPP_FORWARD(Register(helper, bReplace)); }
DMCode DMApp::UnRegister(LPCWSTR className, int type) {
  DMAPP_FORWARD(UnRegister(className, type));
}
DMCode DMApp::CreateRegObj(void** ppObj, LPCWSTR className, int type) {
  DMAPP_FORWARD(CreateRegObj(ppObj, className, type));
}
DMCode DMApp::SetDefRegObj(LPCWSTR className, int type) {
  DMAPP_FORWARD(SetDefRegObj(className, type));
}
DMCode DMApp::GetDefRegObj(std::wstring& className, int type) {
  DMAPP_FORWARD(GetDefRegObj(className, type));
}
DMCode DMApp::InstallPlugin(IDMPlugin* plugin) { DMAPP_FORWARD(InstallPlugin(plugin)); }
DMCode DMApp::UninstallPlugin(IDMPlugin* plugin) { DMAPP_FORWARD(UninstallPlugin(plugin)); }
DMCode DMApp::LoadResPack(WPARAM wp, LPARAM lp, LPCWSTR className) {
  DMAPP_FORWARD(LoadResPack(wp, lp, className));
}
IDMRes* DMApp::GetResObj() { return m_impl ? m_impl->GetResObj() : nullptr; }
DMCode DMApp::GetResBuf(LPCWSTR type, LPCWSTR name, std::string& out, LPCWSTR theme) {
  DMAPP_FORWARD(GetResBuf(type, name, out, theme));
}
DMCode DMApp::InitDMXmlDocument(DMXmlDocument& doc, LPCWSTR type, LPCWSTR name, LPCWSTR theme) {
  DMAPP_FORWARD(InitDMXmlDocument(doc, type, name, theme));
}
DMCode DMApp::InitGlobal(LPCWSTR name) { DMAPP_FORWARD(InitGlobal(name)); }
DMCode DMApp::UpdateSkin(WPARAM wp, LPARAM lp) { DMAPP_FORWARD(UpdateSkin(wp, lp)); }
DMCode DMApp::AddSkinPoolItem(DMXmlNode& node) { DMAPP_FORWARD(AddSkinPoolItem(node)); }
DMSmartPtrT<IDMSkin> DMApp::GetSkin(LPCWSTR name) {
  return m_impl ? m_impl->GetSkin(name) : DMSmartPtrT<IDMSkin>();
}
DMCode DMApp::AddSkin(const void* buf, size_t size, LPCWSTR type, DMXmlNode& desc) {
  DMAPP_FORWARD(AddSkin(buf, size, type, desc));
}
DMCode DMApp::AddSkinObj(IDMSkin* skin, LPCWSTR pool) { DMAPP_FORWARD(AddSkinObj(skin, pool)); }
DMCode DMApp::RemoveSkin(LPCWSTR name) { DMAPP_FORWARD(RemoveSkin(name)); }
DMXmlNode DMApp::GetStyle(LPCWSTR id) { return m_impl ? m_impl->GetStyle(id) : DMXmlNode(); }
std::wstring DMApp::GetDefaultFont() { return m_impl ? m_impl->GetDefaultFont() : std::wstring(); }

#undef DMAPP_FORWARD

}  // namespace DM
