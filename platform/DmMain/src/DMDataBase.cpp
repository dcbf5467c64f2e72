/*
 * Feeds the attributes of an XML node, one by one, through a start, handle and finish sequence,
 * with defaults that accept no attribute.
 */
#include "DMDataBase.h"

#include "DMLogDispatch.h"

namespace DM {

DMDataBase::DMDataBase() {}
DMDataBase::~DMDataBase() {}

DMCode DMDataBase::InitDMData(DMXmlNode& node) {
  if (!node.IsValid()) return DM_ECODE_FAIL;
  for (DMXmlAttribute attr = node.FirstAttribute(); attr.IsValid(); attr = attr.NextAttribute()) {
    // The result is dropped, so one refused attribute does not stop the rest; OnFinished alone
    // decides what a valid node returns.
    SetAttribute(attr.GetName(), attr.GetValue(), true);
  }
  return OnFinished(node);
}

DMCode DMDataBase::OnAttributeStart(LPCWSTR, LPCWSTR, bool) { return DM_ECODE_OK; }

DMCode DMDataBase::SetAttribute(LPCWSTR name, LPCWSTR value, bool loading) {
  OnAttributeStart(name, value, loading);
  DMCode code = DefAttributeProc(name, value, loading);
  // The finish step receives the handler's code and its return value becomes the final result.
  return OnAttributeFinished(name, value, loading, code);
}

DMCode DMDataBase::OnAttributeFinished(LPCWSTR, LPCWSTR, bool, DMCode result) { return result; }

DMCode DMDataBase::DefAttributeProc(LPCWSTR name, LPCWSTR, bool) {
  DMLOG(2, L"[dmdata] attribute %s is not known here", name ? name : L"(null)");
  return DM_ECODE_FAIL;
}

DMCode DMDataBase::OnFinished(DMXmlNode&) { return DM_ECODE_OK; }

DMCode DMDataBase::SendExpandInfo(WPARAM, LPARAM) { return DM_ECODE_NOTIMPL; }

}  // namespace DM
