#pragma once
#include <windows.h>

#include "DMCode.h"
#include "DMRefNum.h"
#include "DMXmlNode.h"
#include "DmMainDef.h"

namespace DM {

// Objects that take their settings from XML attributes (controls, skins,
// resource packs, managers). The attribute path is:
//
//   SetAttribute(name, value, loading)
//     -> OnAttributeStart      (hook before any handling)
//     -> the class's own names, or DefAttributeProc for the rest
//     -> OnAttributeFinished   (hook after, with the handler's result)
//
// A derived SetAttribute handles its own names and passes the others to its
// base; the base class of the chain ends in DefAttributeProc, which logs the
// unknown name and answers DM_ECODE_FAIL. `loading` is true while the object
// is being built from its XML element (InitDMData), false for later changes.
class DM_EXPORT DMDataBase : public DMRefNum {
 public:
  DMDataBase();
  ~DMDataBase() override;

  // Applies every attribute of node (SetAttribute with loading true), then
  // OnFinished. An invalid node answers DM_ECODE_FAIL.
  virtual DMCode InitDMData(DMXmlNode& node);
  virtual DMCode OnAttributeStart(LPCWSTR name, LPCWSTR value, bool loading);
  virtual DMCode SetAttribute(LPCWSTR name, LPCWSTR value, bool loading);
  virtual DMCode OnAttributeFinished(LPCWSTR name, LPCWSTR value, bool loading, DMCode result);
  virtual DMCode DefAttributeProc(LPCWSTR name, LPCWSTR value, bool loading);
  // Runs once after InitDMData applied the attributes.
  virtual DMCode OnFinished(DMXmlNode& node);
  // A class-defined side channel (resource packs use it); DM_ECODE_NOTIMPL
  // by default.
  virtual DMCode SendExpandInfo(WPARAM wp, LPARAM lp);
};

}  // namespace DM
