#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "DMCode.h"
#include "DMSingletonT.h"
#include "DMXmlDocument.h"
#include "DMXmlNode.h"
#include "DmMainDef.h"
#include "IDMMessageFilter.h"
#include "IDMPlugin.h"
#include "IDMReg.h"
#include "IDMRes.h"
#include "IDMSkin.h"

namespace DM {

class DMAppImpl;

// The application object of the framework: the class registry, the
// plug-ins, the resource pack, the skin pool and the global styles.
//
// There is one per process, reached through g_pDMApp. A host may construct
// it itself (before anything uses the framework); otherwise the first
// g_pDMApp creates one that lives until the process ends (it is never
// destroyed, because classes and resource objects of other modules may be
// registered in it when those modules unload). Constructing one while
// another exists is refused: the second object stays inert and logs.
//
// Thread rules: the registry, the resource calls, the skin pool and the
// styles are callable from any thread (one lock). Plug-ins are installed and
// removed on the UI thread. Calls out of the framework (plug-in callbacks,
// constructors run by CreateRegObj) are made without the lock held.
class DM_EXPORT DMApp : public DMSingletonT<DMApp> {
 public:
  explicit DMApp(HINSTANCE hInst = nullptr);
  ~DMApp() override;
  DMApp(const DMApp&) = delete;
  DMApp& operator=(const DMApp&) = delete;

  // The process's application object, created on first use.
  static DMApp* getSingletonPtr();
  static DMApp& getSingleton();

  // The module whose resources and window classes the framework uses
  // (DmMain.dll unless the host passed another).
  HINSTANCE GetDUIInstance() const;

  // Class registry, by registration type (DMREG_Window 4, DMREG_Res 7,
  // DMREG_Layout 11, DMREG_Skin 5). Names match without regard to case.
  //   Register: keeps a copy (Clone) of helper under its type. An equal class
  //     (same name and same base name) is replaced when bReplace, else
  //     DM_ECODE_REG_EXISTS; the replacement moves to the end of the list.
  //   UnRegister: removes the first class of that name; the type's default
  //     name stays as it was.
  //   CreateRegObj: creates an object of the named class (null or empty:
  //     the type's default) from the first matching helper; *ppObj receives
  //     it with one reference owned by the caller. 1 for an unknown type or
  //     class, DM_ECODE_REG_NOOUT, DM_ECODE_REG_EMPTY for a type without
  //     classes.
  //   SetDefRegObj: makes a registered class the type's default;
  //     DM_ECODE_REG_ISDEFAULT when it is already (exact comparison).
  //   GetDefRegObj: the type's default class name.
  DMCode Register(IDMReg& helper, bool bReplace = false);
  DMCode UnRegister(LPCWSTR className, int type);
  DMCode CreateRegObj(void** ppObj, LPCWSTR className, int type);
  DMCode SetDefRegObj(LPCWSTR className, int type);
  DMCode GetDefRegObj(std::wstring& className, int type);

  // Plug-ins. InstallPlugin calls Install then Initialise before it
  // returns; the same object (or another with the same GetName) is refused
  // while installed. UninstallPlugin calls Shutdown then Uninstall.
  DMCode InstallPlugin(IDMPlugin* plugin);
  DMCode UninstallPlugin(IDMPlugin* plugin);

  // Resource packs. LoadResPack creates a resource object of className (null:
  // the default class of DMREG_Res) and lets it open the pack (wp path, lp
  // name, both LPCWSTR). When the current resource object is of that class
  // already, it opens the pack itself (a multi-pack object adds it). On
  // success the object becomes the current one.
  DMCode LoadResPack(WPARAM wp, LPARAM lp, LPCWSTR className = nullptr);
  // The current resource object (borrowed; AddRef to keep it), or null.
  IDMRes* GetResObj();
  // Reads a resource of the current pack into out.
  DMCode GetResBuf(LPCWSTR type, LPCWSTR name, std::string& out, LPCWSTR theme = nullptr);
  // Loads the resource (type, name) into doc: DM_ECODE_OK when it loaded;
  // otherwise a log line and DM_ECODE_FAIL (no pack, no such resource, or
  // not XML).
  DMCode InitDMXmlDocument(DMXmlDocument& doc, LPCWSTR type, LPCWSTR name, LPCWSTR theme = nullptr);
  // Reads the global resource (type "global", the given name): its "skin"
  // children go to the skin pool, its "style" children to the style pool,
  // its "font" attribute becomes the default font.
  DMCode InitGlobal(LPCWSTR name = L"global");
  // wp: "type:name;type:name;" (LPCWSTR), lp: its length plus one. Every
  // skin made from a listed resource reloads it (theme switches).
  DMCode UpdateSkin(WPARAM wp, LPARAM lp);

  // Skin pool. AddSkinPoolItem takes a "skin" element (its "name" attribute
  // names the pool) and adds every definition inside it; a definition whose
  // id exists already replaces it unless it is the same definition. GetSkin
  // finds "pool:id" in that pool, or the id in any pool (without regard to
  // case); null when there is none. The answer holds its own reference,
  // taken under the pool's lock, so a skin that another thread replaces or
  // removes meanwhile stays valid for as long as the caller keeps it.
  DMCode AddSkinPoolItem(DMXmlNode& node);
  DMSmartPtrT<IDMSkin> GetSkin(LPCWSTR name);
  // A skin from encoded picture bytes: desc is the definition element (for
  // example <imglist id="PicCodeImg" states="1"/>).
  DMCode AddSkin(const void* buf, size_t size, LPCWSTR type, DMXmlNode& desc);
  // Adds or replaces a ready skin in the pool of that name ("" is the pool
  // of skins registered at run time).
  DMCode AddSkinObj(IDMSkin* skin, LPCWSTR pool = L"");
  DMCode RemoveSkin(LPCWSTR name);

  // Style pool: the "style" element with that id (invalid when none). The
  // node stays valid until the next InitGlobal.
  DMXmlNode GetStyle(LPCWSTR id);
  std::wstring GetDefaultFont();

  // Message filters of the calling thread's message loops (see
  // IDMMessageFilter.h). Adding a filter twice, or a null one, is refused
  // (false); removing one that is not there answers false. A filter may be
  // added or removed (itself too) while the filters run; a removed filter
  // is not called again. The filter must stay alive until it is removed.
  bool AddMessageFilter(IDMMessageFilter* pFilter);
  bool RemoveMessageFilter(IDMMessageFilter* pFilter);
  // Offers pMsg to the calling thread's filters, newest first; TRUE when
  // one swallowed it.
  BOOL PreTranslateMessage(MSG* pMsg);
  // The UI thread's message loop (DMMsgLoop::Run): until WM_QUIT, whose
  // wParam it answers.
  int Run(HWND hWnd = nullptr);

 private:
  std::unique_ptr<DMAppImpl> m_impl;
};

}  // namespace DM

#define g_pDMApp (::DM::DMApp::getSingletonPtr())
