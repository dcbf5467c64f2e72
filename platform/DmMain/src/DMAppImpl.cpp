/*
 * Holds the application's shared state (class registry, plug-ins, resource object, skin pool,
 * styles and default font) behind the single lock m_lock. Most operations copy or take references
 * under the lock, then run plug-in code, constructors and skin reloads without it, since these may
 * call back in. Resource reads are the exception and stay under the lock. A skin definition
 * travels from XML through CreateRegObj, which makes the object by its element name, into the
 * pool, where GetSkin finds it.
 */
#include <algorithm>
#include <atomic>

#include "DMAppInternal.h"
#include "DMBuiltinReg.h"
#include "DMColorSkin.h"
#include "DMImgListSkin.h"
#include "DMLogDispatch.h"
#include "DMResFolder.h"
#include "DMStringUtil.h"
#include "TimeByKey.h"

namespace DM {

namespace {

// Not an owner: DMApp owns the object, sets this after construction and clears it before deletion.
std::atomic<DMAppImpl*> g_current{nullptr};

// Resources above this are refused before any memory is taken for them.
constexpr ULONG kMaxResource = 64u * 1024u * 1024u;

}  // namespace

DMAppImpl* DMAppImpl::Current() { return g_current.load(); }
void DMAppImpl::SetCurrent(DMAppImpl* impl) { g_current.store(impl); }

// Registers without taking m_lock, as SetCurrent publishes the object only after the constructor
// has returned.
DMAppImpl::DMAppImpl(HINSTANCE inst) : m_inst(inst) {
  // The framework's own classes. Part of the window layer registers its
  // controls (DMREG_Window, DMREG_Layout) here as well.
  m_reg.Register(DMRegHelperT<DMResFolder>(), true, true);
  m_reg.Register(DMRegHelperT<DMImgListSkin>(), true, false);
  m_reg.Register(DMRegHelperT<DMImgSkin>(), true, false);
  m_reg.Register(DMRegHelperT<DMColorSkin>(), true, false);
  // The windows and controls of the framework (each source file records
  // its classes with DM_BUILTIN_REG).
  DMBuiltinReg::RegisterAll(m_reg);
}

DMAppImpl::~DMAppImpl() { Shutdown(); }

// Runs twice in a normal exit, from DMApp's destructor and again from this class's own; the second
// pass finds the lists empty and does nothing more.
void DMAppImpl::Shutdown() {
  // Plug-ins still installed go first, newest first, while everything they
  // registered still works.
  for (;;) {
    IDMPlugin* plugin = nullptr;
    {
      DMAutoLock guard(m_lock);
      if (m_plugins.empty()) break;
      plugin = m_plugins.back();
      // Taken off the list before its calls, so a plug-in that asks to be uninstalled from its own
      // Shutdown gets DM_ECODE_FAIL and not a second round.
      m_plugins.pop_back();
    }
    plugin->Shutdown();
    plugin->Uninstall();
  }
  DMSmartPtrT<IDMRes> res;
  std::vector<DMSmartPtrT<IDMSkin>> skins;
  {
    DMAutoLock guard(m_lock);
    // The local references keep the resource object and the skins alive while the members are
    // emptied, so no last reference drops under the lock.
    res = m_res;
    m_res.Release();
    m_skins.Collect(skins);
    m_skins.Clear();
    m_styles.clear();
    m_styleDoc.Reset();
  }
  // Released without the lock: a destructor may call back into the
  // framework.
  skins.clear();
  res.Release();
  DMAutoLock guard(m_lock);
  // The registry goes last, so plug-ins and destructors above can still create objects by class
  // name.
  m_reg.Clear();
}

// ---- class registry -------------------------------------------------------

DMCode DMAppImpl::Register(IDMReg& helper, bool replace) {
  DMAutoLock guard(m_lock);
  DMCode code = m_reg.Register(helper, replace, false);
  // DM_ECODE_REG_EXISTS is an ordinary answer when a class is registered again without replace; it
  // is returned but not logged.
  if (code != DM_ECODE_OK && code != DM_ECODE_REG_EXISTS) {
    DMLOG(4, L"[dmreg] Register %s (type %d) failed: %d",
          helper.GetClassName() ? helper.GetClassName() : L"", helper.GetClassType(), code);
  }
  return code;
}

DMCode DMAppImpl::UnRegister(LPCWSTR className, int type) {
  DMAutoLock guard(m_lock);
  return m_reg.UnRegister(className, type);
}

// On success the caller owns the new object's single reference; on failure *ppObj is left as it
// was.
DMCode DMAppImpl::CreateRegObj(void** ppObj, LPCWSTR className, int type) {
  std::unique_ptr<IDMReg> helper;
  DMCode code;
  {
    DMAutoLock guard(m_lock);
    // The helper is owned by this call, so it stays usable after the lock is dropped even if the
    // class is unregistered meanwhile.
    code = m_reg.FindHelper(className, type, ppObj != nullptr, helper);
  }
  if (code != DM_ECODE_OK) {
    DMLOG(code == DM_ECODE_FAIL ? 4 : 2, L"[dmreg] no class %s of type %d (%d)",
          className ? className : L"(default)", type, code);
    return code;
  }
  // The constructor runs without the lock: it may register classes or make
  // other objects itself.
  void* obj = helper->CreateObject();
  if (obj == nullptr) {
    DMLOG(4, L"[dmreg] creating %s of type %d failed", helper->GetClassName(), type);
    return DM_ECODE_FAIL;
  }
  *ppObj = obj;
  return DM_ECODE_OK;
}

DMCode DMAppImpl::SetDefRegObj(LPCWSTR className, int type) {
  DMAutoLock guard(m_lock);
  return m_reg.SetDefRegObj(className, type);
}

DMCode DMAppImpl::GetDefRegObj(std::wstring& className, int type) {
  DMAutoLock guard(m_lock);
  return m_reg.GetDefRegObj(className, type);
}

// ---- plug-ins ---------------------------------------------------------------

DMCode DMAppImpl::InstallPlugin(IDMPlugin* plugin) {
  // A plug-in is refused when the same pointer or an equal name is already listed. Null names
  // compare as empty text, so of two plug-ins without a name only the first gets in.
  if (plugin == nullptr) return DM_ECODE_FAIL;
  LPCWSTR name = plugin->GetName();
  {
    DMAutoLock guard(m_lock);
    for (IDMPlugin* p : m_plugins) {
      LPCWSTR other = p->GetName();
      if (p == plugin || str::IEquals(other ? other : L"", name ? name : L"")) {
        DMLOG(4, L"[dmplugin] %s is installed already", name ? name : L"");
        return DM_ECODE_REG_EXISTS;
      }
    }
    // Listed before Install runs, so a nested attempt to install it again is refused. A second
    // plug-in installed from inside Install lands behind this one and is therefore shut down
    // before it.
    m_plugins.push_back(plugin);
  }
  plugin->Install();
  plugin->Initialise();
  DMLOG(2, L"[dmplugin] installed %s", name ? name : L"");
  return DM_ECODE_OK;
}

DMCode DMAppImpl::UninstallPlugin(IDMPlugin* plugin) {
  if (plugin == nullptr) return DM_ECODE_FAIL;
  {
    DMAutoLock guard(m_lock);
    // Matched by pointer only, not by name. Erasing under the lock lets just one of two competing
    // callers go on to Shutdown.
    auto it = std::find(m_plugins.begin(), m_plugins.end(), plugin);
    if (it == m_plugins.end()) return DM_ECODE_FAIL;
    m_plugins.erase(it);
  }
  plugin->Shutdown();
  plugin->Uninstall();
  return DM_ECODE_OK;
}

// ---- resources --------------------------------------------------------------

DMCode DMAppImpl::LoadResPack(WPARAM wp, LPARAM lp, LPCWSTR className) {
  std::wstring cls;
  // A class name given by the caller wins; otherwise the default class of DMREG_Res is used.
  if (!str::IsEmpty(className)) {
    cls = className;
  } else if (GetDefRegObj(cls, DMREG_Res) != DM_ECODE_OK || cls.empty()) {
    DMLOG(4, L"[dmres] LoadResPack: no resource class");
    return DM_ECODE_FAIL;
  }
  LPCWSTR packName = reinterpret_cast<LPCWSTR>(lp);
  {
    // Resource calls are serialised under the lock, so a resource class need
    // not lock itself.
    DMAutoLock guard(m_lock);
    // When the current object is already of the wanted class, the pack is opened in that same
    // object. Another class leads to a new object that takes the old one's place.
    if (m_res && str::IEquals(m_res->V_GetClassName(), cls.c_str())) {
      DMCode code = m_res->OpenPack(wp, lp);
      if (code != DM_ECODE_OK) {
        DMLOG(4, L"[dmres] LoadResPack %s with %s failed (%d)", packName ? packName : L"",
              cls.c_str(), code);
      }
      return code;
    }
  }
  void* obj = nullptr;
  DMCode code = CreateRegObj(&obj, cls.c_str(), DMREG_Res);
  if (code != DM_ECODE_OK) return code;
  DMSmartPtrT<IDMRes> res;
  // Attach takes over the reference that came with the new object; adding one would leak it.
  res.Attach(static_cast<IDMRes*>(obj));
  // Opened before the object is published, so no lock is needed and a failure leaves the previous
  // resource object in use.
  code = res->OpenPack(wp, lp);
  if (code != DM_ECODE_OK) {
    DMLOG(4, L"[dmres] LoadResPack %s with %s failed (%d)", packName ? packName : L"", cls.c_str(),
          code);
    return code;
  }
  {
    DMAutoLock guard(m_lock);
    // The swap moves the old object into res, which outlives the guard, so its destructor runs
    // without the lock.
    std::swap(m_res, res);
  }
  return DM_ECODE_OK;  // the previous object, if any, goes with `res`
}

// The pointer carries no reference. It holds only until LoadResPack puts an object of another
// class in place or Shutdown releases it.
IDMRes* DMAppImpl::GetResObj() {
  DMAutoLock guard(m_lock);
  return m_res.get();
}

DMCode DMAppImpl::GetResBuf(LPCWSTR type, LPCWSTR name, std::string& out, LPCWSTR theme) {
  out.clear();
  if (str::IsEmpty(type) || str::IsEmpty(name)) return DM_ECODE_FAIL;
  DMAutoLock guard(m_lock);
  if (!m_res) return DM_ECODE_FAIL;
  // The lock is held for the whole read, which keeps a pack being opened on another thread out of
  // it. The limit is 64 * 1024 * 1024 = 67108864 bytes.
  return m_res->ReadWholeItem(type, name, out, kMaxResource, theme);
}

// Fails in two ways: a resource that cannot be read resets doc, while one that does not parse
// leaves doc as the parser left it.
DMCode DMAppImpl::InitDMXmlDocument(DMXmlDocument& doc, LPCWSTR type, LPCWSTR name, LPCWSTR theme) {
  KVBASE::TimeSpanScope span("DmLayoutParse");
  std::string bytes;
  if (GetResBuf(type, name, bytes, theme) != DM_ECODE_OK) {
    DMLOG(4, L"[dmres] resource %s:%s is missing", type ? type : L"", name ? name : L"");
    doc.Reset();
    return DM_ECODE_FAIL;
  }
  if (!doc.LoadFromBuffer(bytes.data(), bytes.size())) {
    // Both type and name can be printed directly here, since GetResBuf has already refused empty
    // ones.
    DMLOG(4, L"[dmres] resource %s:%s is not XML: %s", type, name, doc.GetLastError().c_str());
    return DM_ECODE_FAIL;
  }
  return DM_ECODE_OK;
}

// Skins are added to what the pool holds, but styles and the default font are replaced as a whole:
// a second call forgets the styles of the first.
DMCode DMAppImpl::InitGlobal(LPCWSTR name) {
  DMXmlDocument doc;
  if (InitDMXmlDocument(doc, L"global", str::IsEmpty(name) ? L"global" : name, nullptr) !=
      DM_ECODE_OK) {
    return DM_ECODE_FAIL;
  }
  DMXmlNode root = doc.Root();
  DMXmlDocument styles;
  DMXmlNode stylesRoot = styles.InsertRootNode(L"styles");
  for (DMXmlNode child = root.FirstChild(); child.IsValid(); child = child.NextSibling()) {
    if (_wcsicmp(child.GetName(), L"skin") == 0) {
      // Called without the lock because it creates objects and locks for itself. Its result is
      // ignored, so a bad skin does not make InitGlobal fail.
      AddSkinPoolItem(child);
    } else if (_wcsicmp(child.GetName(), L"style") == 0) {
      for (DMXmlNode style = child.FirstChild(); style.IsValid(); style = style.NextSibling()) {
        if (str::IsEmpty(style.Attribute(L"id"))) {
          DMLOG(4, L"[dmglobal] a style without id is skipped");
          continue;
        }
        // Styles are first gathered in a local document, which keeps the checks and log lines
        // outside the lock.
        stylesRoot.InsertCopyChildNode(style);
      }
    }
  }
  // Held to the end, so other threads see the old styles and font or the new ones, never a
  // mixture.
  DMAutoLock guard(m_lock);
  m_styles.clear();
  m_styleDoc.Reset();
  DMXmlNode copyRoot = m_styleDoc.InsertRootNode(L"styles");
  for (DMXmlNode style = stylesRoot.FirstChild(); style.IsValid(); style = style.NextSibling()) {
    // Ids are keyed in lower case, and GetStyle lowers its argument too. With "Title" followed by
    // "title", both become "title" and the first one stays.
    std::wstring id = str::Lower(style.Attribute(L"id"));
    if (m_styles.count(id)) continue;  // the first style of an id counts
    m_styles[id] = copyRoot.InsertCopyChildNode(style);
  }
  LPCWSTR font = root.Attribute(L"font");
  // A global file without a font attribute clears the font set by an earlier one.
  m_defFont = font ? font : L"";
  return DM_ECODE_OK;
}

DMCode DMAppImpl::UpdateSkin(WPARAM wp, LPARAM lp) {
  // lp counts the terminator, so the list "png:a;" of 6 characters comes with lp = 7, and 0 or
  // less cannot be a list.
  if (wp == 0 || lp <= 0) return DM_ECODE_FAIL;
  std::vector<DMSmartPtrT<IDMSkin>> skins;
  {
    DMAutoLock guard(m_lock);
    m_skins.Collect(skins);
  }
  // Reloads run without the lock, as a skin may read its resource through GetResBuf. The collected
  // references keep a skin alive if it is removed meanwhile; single results are not reported.
  for (auto& skin : skins) skin->UpdateSkin(wp, lp);
  return DM_ECODE_OK;
}

// ---- skins ------------------------------------------------------------------

DMSmartPtrT<IDMSkin> DMAppImpl::MakeSkin(DMXmlNode& def) {
  DMSmartPtrT<IDMSkin> skin;
  void* obj = nullptr;
  if (CreateRegObj(&obj, def.GetName(), DMREG_Skin) != DM_ECODE_OK) {
    DMLOG(4, L"[dmskin] skin kind <%s> is not known", def.GetName());
    return skin;
  }
  skin.Attach(static_cast<IDMSkin*>(obj));
  skin->InitDMData(def);
  return skin;
}

// One bad definition does not stop the rest: it is skipped, the others are still added, and the
// answer is DM_ECODE_FAIL.
DMCode DMAppImpl::AddSkinPoolItem(DMXmlNode& node) {
  if (!node.IsValid() || _wcsicmp(node.GetName(), L"skin") != 0) {
    DMLOG(4, L"[dmskin] AddSkinPoolItem needs a <skin> element, not <%s>",
          node.IsValid() ? node.GetName() : L"");
    return DM_ECODE_FAIL;
  }
  // Without a name the skins go to the pool L"", the one AddSkin uses as well.
  std::wstring pool = node.Attribute(L"name") ? node.Attribute(L"name") : L"";
  DMCode result = DM_ECODE_OK;
  for (DMXmlNode def = node.FirstChild(); def.IsValid(); def = def.NextSibling()) {
    LPCWSTR idAttr = def.Attribute(L"id") ? def.Attribute(L"id") : def.Attribute(L"name");
    if (str::IsEmpty(idAttr)) {
      DMLOG(4, L"[dmskin] a <%s> skin without id is skipped", def.GetName());
      result = DM_ECODE_FAIL;
      continue;
    }
    std::wstring id = idAttr;
    std::wstring text;
    // The definition's XML text is stored with the skin and serves as its fingerprint: the same id
    // with changed text is built anew.
    def.GetXmlContent(text);
    {
      // Windows add their layout's skins every time they open; a definition
      // seen before keeps its decoded skin.
      DMAutoLock guard(m_lock);
      if (m_skins.HasSame(pool, id, text)) continue;
    }
    DMSmartPtrT<IDMSkin> skin = MakeSkin(def);
    // Since Add is not reached, an earlier skin of this id stays in the pool when its new
    // definition cannot draw.
    if (!skin || !skin->IsValid()) {
      DMLOG(4, L"[dmskin] skin %s cannot draw and is not added", id.c_str());
      result = DM_ECODE_FAIL;
      continue;
    }
    DMAutoLock guard(m_lock);
    m_skins.Add(pool, id, text, skin);
  }
  return result;
}

DMSmartPtrT<IDMSkin> DMAppImpl::GetSkin(LPCWSTR name) {
  DMAutoLock guard(m_lock);
  return DMSmartPtrT<IDMSkin>(m_skins.Find(name));  // the reference is taken under the lock
}

// Looks in one named pool only; a null pool means the unnamed one.
DMSmartPtrT<IDMSkin> DMAppImpl::GetSkinIn(LPCWSTR pool, LPCWSTR id) {
  DMAutoLock guard(m_lock);
  return DMSmartPtrT<IDMSkin>(m_skins.FindIn(pool ? pool : L"", id ? id : L""));
}

DMCode DMAppImpl::AddSkin(const void* buf, size_t size, LPCWSTR type, DMXmlNode& desc) {
  LPCWSTR id = desc.Attribute(L"id") ? desc.Attribute(L"id") : desc.Attribute(L"name");
  if (!desc.IsValid() || str::IsEmpty(id)) {
    DMLOG(4, L"[dmskin] AddSkin needs a definition with an id");
    return DM_ECODE_FAIL;
  }
  DMSmartPtrT<IDMSkin> skin = MakeSkin(desc);
  if (!skin) return DM_ECODE_FAIL;
  // The bytes supply the picture after the definition has configured the skin. A kind without a
  // picture answers DM_ECODE_NOTIMPL here, which the caller sees as DM_ECODE_FAIL.
  if (skin->SetBitmap(buf, size, type) != DM_ECODE_OK) return DM_ECODE_FAIL;
  std::wstring text;
  desc.GetXmlContent(text);
  DMAutoLock guard(m_lock);
  // Not a repeatable definition (the picture came from bytes): the text is
  // marked so that a pool definition of the same id always replaces it.
  m_skins.Add(L"", id, L"bytes:" + text, skin);
  return DM_ECODE_OK;
}

DMCode DMAppImpl::AddSkinObj(IDMSkin* skin, LPCWSTR pool) {
  if (skin == nullptr || str::IsEmpty(skin->GetName())) return DM_ECODE_FAIL;
  DMAutoLock guard(m_lock);
  // The fixed text L"object" stands where a definition's XML would, so a later definition of the
  // same id does not match it and is built.
  m_skins.Add(pool ? pool : L"", skin->GetName(), L"object", skin);
  return DM_ECODE_OK;
}

DMCode DMAppImpl::RemoveSkin(LPCWSTR name) {
  DMSmartPtrT<IDMSkin> keep;  // released after the lock
  // Declared after keep, so it is destroyed first: the lock is free again when the last reference
  // may go.
  DMAutoLock guard(m_lock);
  keep = m_skins.Find(name);
  return m_skins.Remove(name) ? DM_ECODE_OK : DM_ECODE_FAIL;
}

DMXmlNode DMAppImpl::GetStyle(LPCWSTR id) {
  DMAutoLock guard(m_lock);
  auto it = m_styles.find(str::Lower(id));
  // An unknown id gives an invalid node. A found one lives in m_styleDoc, which InitGlobal and
  // Shutdown reset.
  return it == m_styles.end() ? DMXmlNode() : it->second;
}

std::wstring DMAppImpl::GetDefaultFont() {
  DMAutoLock guard(m_lock);
  // Returned as a copy, so the caller can use the text while InitGlobal replaces the member.
  return m_defFont;
}

}  // namespace DM
