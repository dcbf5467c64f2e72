#pragma once
// The working part of DMApp. Framework code reaches the live application
// object through DMAppImpl::Current(), which never creates one.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "DMCode.h"
#include "DMLock.h"
#include "DMRegMgr.h"
#include "DMSkinPool.h"
#include "DMSmartPtrT.h"
#include "DMXmlDocument.h"
#include "IDMPlugin.h"
#include "IDMReg.h"
#include "IDMRes.h"
#include "IDMSkin.h"

namespace DM {

// DmMain.dll's own module: its window classes and windows are made under it.
HMODULE DMModule();

class DMAppImpl {
 public:
  explicit DMAppImpl(HINSTANCE inst);
  ~DMAppImpl();
  DMAppImpl(const DMAppImpl&) = delete;
  DMAppImpl& operator=(const DMAppImpl&) = delete;

  // The impl of the live DMApp, or null.
  static DMAppImpl* Current();
  static void SetCurrent(DMAppImpl* impl);

  // Runs before the object goes: plug-ins out, resource object released.
  void Shutdown();

  HINSTANCE Instance() const { return m_inst; }

  DMCode Register(IDMReg& helper, bool replace);
  DMCode UnRegister(LPCWSTR className, int type);
  DMCode CreateRegObj(void** ppObj, LPCWSTR className, int type);
  DMCode SetDefRegObj(LPCWSTR className, int type);
  DMCode GetDefRegObj(std::wstring& className, int type);

  DMCode InstallPlugin(IDMPlugin* plugin);
  DMCode UninstallPlugin(IDMPlugin* plugin);

  DMCode LoadResPack(WPARAM wp, LPARAM lp, LPCWSTR className);
  IDMRes* GetResObj();
  DMCode GetResBuf(LPCWSTR type, LPCWSTR name, std::string& out, LPCWSTR theme);
  DMCode InitDMXmlDocument(DMXmlDocument& doc, LPCWSTR type, LPCWSTR name, LPCWSTR theme);
  DMCode InitGlobal(LPCWSTR name);
  DMCode UpdateSkin(WPARAM wp, LPARAM lp);

  DMCode AddSkinPoolItem(DMXmlNode& node);
  DMSmartPtrT<IDMSkin> GetSkin(LPCWSTR name);
  // The skin of that id in that pool, with a reference for the caller.
  DMSmartPtrT<IDMSkin> GetSkinIn(LPCWSTR pool, LPCWSTR id);
  DMCode AddSkin(const void* buf, size_t size, LPCWSTR type, DMXmlNode& desc);
  DMCode AddSkinObj(IDMSkin* skin, LPCWSTR pool);
  DMCode RemoveSkin(LPCWSTR name);

  DMXmlNode GetStyle(LPCWSTR id);
  std::wstring GetDefaultFont();

 private:
  // A skin made from a definition element, configured but not pooled yet.
  DMSmartPtrT<IDMSkin> MakeSkin(DMXmlNode& def);

  HINSTANCE m_inst;
  DMLock m_lock;
  DMRegMgr m_reg;
  std::vector<IDMPlugin*> m_plugins;  // in installation order
  DMSmartPtrT<IDMRes> m_res;
  DMSkinPool m_skins;
  DMXmlDocument m_styleDoc;
  std::map<std::wstring, DMXmlNode> m_styles;  // lower-case id -> element of m_styleDoc
  std::wstring m_defFont;
};

}  // namespace DM
