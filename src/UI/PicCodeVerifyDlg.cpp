/*
 * Runs a picture check from the first picture to an entered code. SetLoginData and SetPicture have
 * to come before the dialog opens, because OnInitDialog shows what the skin holds at that moment.
 * A refresh sends the stored login again through the login worker, and the answer returns as an
 * event that replaces id and picture together. Accepting a code stores it before the dialog ends,
 * so the caller can read id and code afterwards.
 */
#include "PicCodeVerifyDlg.h"

#include "DMApp.h"
#include "DMEventMgr.h"
#include "DMLogDispatch.h"
#include "DMXmlDocument.h"
#include "KvString.h"
#include "KvXmlKeys.h"
#include "TzAccountLoginer.h"

const wchar_t CPicCodeVerifyDlg::kSkinName[] = L"PicCodeImg";

CPicCodeVerifyDlg::CPicCodeVerifyDlg() = default;

CPicCodeVerifyDlg::~CPicCodeVerifyDlg() {
  // OnInitDialog subscribes with a plain pointer to this dialog, so the subscriptions must go
  // before the object does.
  EventGlobal::removeEventIfThis(this);
  // The password lives only as long as the dialog.
  m_strPassword.assign(m_strPassword.size(), L'\0');
}

void CPicCodeVerifyDlg::SetLoginData(const std::wstring& account, const std::wstring& password) {
  m_strAccount = account;
  m_strPassword = password;
}

void CPicCodeVerifyDlg::SetPicture(const std::wstring& pic_id, const void* bytes, size_t size) {
  m_strPicId = pic_id;
  if (!bytes || size == 0) {
    DMLOG(2, L"[login] picture check without picture bytes");
    return;
  }
  // The skin decodes its own copy; the bytes stay the giver's.
  DM::DMSmartPtrT<DM::IDMSkin> skin = g_pDMApp->GetSkin(kSkinName);
  // Stays a failure when the descriptor below does not parse, so that case reaches the log line at
  // the end too.
  DM::DMCode code = DM::DM_ECODE_FAIL;
  if (skin) {
    code = skin->SetBitmap(bytes, size, L"png");
  } else {
    DM::DMXmlDocument desc;
    // The id has to equal kSkinName: GetSkin looks the picture up by it, and with another id each
    // later picture would be added again instead of reloaded.
    if (desc.LoadFromString(L"<imglist id=\"PicCodeImg\" states=\"1\"/>")) {
      DM::DMXmlNode node = desc.Root();
      code = g_pDMApp->AddSkin(bytes, size, L"png", node);
    }
  }
  if (code != DM::DM_ECODE_OK)
    DMLOG(2, L"[login] the picture of the check (%u bytes) could not be loaded", static_cast<unsigned>(size));
}

void CPicCodeVerifyDlg::ShowPicture() {
  if (DM::DUIWindow* picture = FindChildByName(L"picCodeWnd")) {
    picture->SetAttribute(L"skin", kSkinName);
    picture->DM_Invalidate();
  }
}

BOOL CPicCodeVerifyDlg::OnInitDialog(HWND, LPARAM) {
  ShowPicture();
  if (DM::DUIWindow* edit = FindChildByName(L"picCodeEdit")) edit->DV_SetFocusWnd();
  EventGlobal::connectUiEvent("GSEVT_UPDATE_INFO", this, &CPicCodeVerifyDlg::OnUpdateInfo);
  EventGlobal::connectUiEvent("GSEVT_TZACCOUNT_LOGIN_RESULT", this, &CPicCodeVerifyDlg::OnLoginResult);
  return TRUE;
}

void CPicCodeVerifyDlg::OnOkBtn() {
  DM::DUIWindow* edit = FindChildByName(L"picCodeEdit");
  if (!edit) return;
  const std::wstring code = edit->DV_GetWindowText();
  // An empty code keeps the dialog open and puts the focus back into the edit; m_strCode stays
  // untouched.
  if (code.empty()) {
    edit->DM_ModifyState(1, 0, true);
    edit->DV_SetFocusWnd();
    return;
  }
  m_strCode = code;
  EndDialog(1);
}

void CPicCodeVerifyDlg::OnRefreshPicture() {
  // A request that is still running makes the worker drop this one, so a
  // double click changes the picture once.
  TzAccountLoginer::Request request;
  request[L"username"] = m_strAccount;
  request[L"password"] = m_strPassword;
  request[L"picid"] = m_strPicId;
  // No code goes along, since this asks for another picture and does not submit what was typed.
  request[L"piccode"] = L"";
  TzAccountLoginer::GetInstance()->Login(request);
}

bool CPicCodeVerifyDlg::OnLoginResult(EventSender*, Bundle& data) {
  // A result that does not ask for a picture check leaves the dialog open and unchanged.
  if (data.getStringW(L"verifystat") != L"pic_verify") return true;
  const int size = data.getInt(L"picsize");
  const void* bytes = reinterpret_cast<const void*>(data.getIntPtr(L"picdata"));
  // A size of 0 or less is passed as 0, which SetPicture turns away; cast directly, -1 would
  // become the largest size_t.
  SetPicture(data.getStringW(L"picid"), bytes, size > 0 ? static_cast<size_t>(size) : 0);
  ShowPicture();
  return true;
}

bool CPicCodeVerifyDlg::OnUpdateInfo(EventSender*, Bundle& data) {
  if (data.getInt(XML_UPDATAINFOID) != 2) return true;
  // Cancelling comes first, so the dialog is already ending when the login window is asked to
  // hide.
  OnCancel();
  EventGlobal::fireEvent("GSEVT_HIDE_LOGINWND");
  return true;
}

DM::DMCode CPicCodeVerifyDlg::DMHandleEvent(DM::DMEventArgs* pEvt) {
  if (pEvt && pEvt->GetEventID() == DM::DMEVT_CMD && pEvt->m_szNameFrom) {
    const wchar_t* name = pEvt->m_szNameFrom;
    if (KVBASE::CompareNoCase(name, L"closeBtn") == 0) {
      OnCancel();
      return DM::DM_ECODE_OK;
    }
    if (KVBASE::CompareNoCase(name, L"OkBtn") == 0) {
      OnOkBtn();
      return DM::DM_ECODE_OK;
    }
    if (KVBASE::CompareNoCase(name, L"changePicCodeBtn") == 0 ||
        KVBASE::CompareNoCase(name, L"changePicCodeIconBtn") == 0) {
      OnRefreshPicture();
      return DM::DM_ECODE_OK;
    }
  }
  return DM::DMHDialog::DMHandleEvent(pEvt);
}
