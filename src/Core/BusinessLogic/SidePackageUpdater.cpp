/*
 * Decides whether a side program's package must be fetched, downloads it and installs it.
 * NeedUpdate compares the local record with the spec and the remote description; Download starts
 * one transfer into the remote version's folder; OnCompleted checks, unpacks and records the
 * result and then reports it by event. m_lock guards only the pending download and its target, and
 * it is not held while installing or firing. The remote description is read again during Install,
 * so it must still describe the package whose download was started.
 */
#include "SidePackageUpdater.h"

#include "Bundle.h"
#include "DMLogDispatch.h"
#include "EventGlobal.h"
#include "KvCodec.h"
#include "KvSafeName.h"
#include "KvString.h"
#include "KvUtils.h"
#include "QnPath.h"
#include "UnZip7z.h"

SidePackageUpdater::SidePackageUpdater(const SidePackageSpec& spec)
    : m_spec(spec), m_remote(spec), m_local(spec) {}

SidePackageUpdater::~SidePackageUpdater() { Stop(); }

bool SidePackageUpdater::NeedUpdate() {
  const bool log = m_spec.log_rule;
  if (log) DMLOG(2, L"%s CheckAndDownloadPackage", m_spec.tag);
  const auto say = [&](const wchar_t* text) {
    if (log) DMLOG(2, L"%s %s", m_spec.tag, text);
  };
  // Version 0 stands for no installed package, so the rest of the record is looked at only when
  // there is a version.
  const unsigned local_version = static_cast<unsigned>(m_local.GetVersion());
  if (local_version == 0) {
    say(L"uLocalPackageVersion == 0");
    return true;
  }
  if (m_local.GetSdkVer() != m_spec.sdk_version) {
    say(L"HOVERDECK_SDK_VER != uSdkVersion");
    return true;
  }
  if (!KVBASE::QnDirectory::CheckDirectoryExist(m_local.GetDirectory())) {
    say(L"!QnDirectory::CheckDirectoryExist(strLocalDir.c_str())");
    return true;
  }
  // Both versions are compared as unsigned numbers, so a remote version of -1 would count as
  // 4294967295 and ask for an update.
  if (static_cast<unsigned>(m_remote.GetVer()) > local_version) {
    say(L"uRemotePackageVersion > uLocalPackageVersion");
    return true;
  }
  say(L"package already downloaded");
  return false;
}

bool SidePackageUpdater::Download() {
  // No event here: the download already pending brings its own.
  if (IsPending()) return false;
  const std::wstring url = m_remote.GetUrl();
  const std::wstring file = m_remote.GetFile();
  if (url.empty()) {
    // Nothing would ever report back: the waiting owner hears of it now.
    DMLOG(4, L"%s the package description has no download address", m_spec.tag);
    Fire(false);
    return false;
  }
  if (file.empty() || file.find_first_of(L"\\/") != std::wstring::npos ||
      !IsSafeRelativeName(file.c_str())) {
    DMLOG(4, L"%s the package file name %s is no plain file name; not downloaded", m_spec.tag,
          TextForLog(file).c_str());
    Fire(false);
    return false;
  }
  // The file name is appended as it is, so the folder must end with a backslash. Install cuts the
  // target after its last backslash to get the folder back.
  const std::wstring folder = HoverdeckConfigXml::InstallFolder(m_spec, m_remote.GetVer());
  if (!KVBASE::QnDirectory::CheckDirectoryExist(folder)) KVBASE::QnDirectory::CreateAllDirectory(folder);
  const std::wstring target = folder + file;
  {
    // Held around the start: the completion may run before the constructor returns.
    std::lock_guard<std::mutex> lock(m_lock);
    m_strTarget = target;
    m_pending.reset(new HttpFile(KVBASE::w2a(url, KVBASE::kCodePageUtf8).c_str(),
                                 KVBASE::w2a(target, KVBASE::kCodePageUtf8).c_str(), this, 0,
                                 HttpFile::Lane::kLarge));
  }
  DMLOG(2, L"[httpfile]%s", TextForLog(url).c_str());
  if (m_spec.log_rule) DMLOG(2, L"%s begin download package", m_spec.tag);
  return true;
}

bool SidePackageUpdater::IsPending() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_pending != nullptr;
}

void SidePackageUpdater::Stop() {
  // Set before the lock is taken, so a completion already past its serial check still sees it and
  // fires nothing.
  m_bStopped = true;
  std::unique_ptr<HttpFile> pending;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Taken out under the lock but freed outside it: freeing waits for a running OnCompleted,
    // which needs the same lock, so doing both inside would deadlock.
    pending.swap(m_pending);
  }
  pending.reset();  // waits for a completion that is running
}

void SidePackageUpdater::OnCompleted(const HttpFile& download, int result) {
  std::wstring target;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // After Stop has taken the download, or for another download's serial, the completion is
    // ignored.
    if (!m_pending || m_pending->GetSerial() != download.GetSerial()) return;
    target = m_strTarget;
  }
  DMLOG(2, L"[httpfile] ret %d", result);
  const bool installed = result == 0 && !m_bStopped && Install(target);
  std::unique_ptr<HttpFile> done;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // The download stays filed during Install, so IsPending holds and Download refuses a second
    // start. Stop may have taken it meanwhile, hence the second check.
    if (m_pending && m_pending->GetSerial() == download.GetSerial()) done.swap(m_pending);
  }
  done.reset();  // the owner may free its download inside its report
  // Fired after the pending download is gone, so a handler can call Download again at once.
  if (!m_bStopped) Fire(installed);
}

bool SidePackageUpdater::Install(const std::wstring& target) {
  const std::wstring md5 = KVBASE::MD5File(target);
  // An empty digest counts as a failure, so it can't match an empty remote MD5.
  if (md5.empty() || KVBASE::CompareNoCase(md5, m_remote.GetMd5()) != 0) {
    DMLOG(4, L"%s md5 fail", m_spec.tag);
    return false;
  }
  // For "C:\d\a.7z" the last backslash is at index 4, so the first 5 characters, "C:\d\", are the
  // folder.
  const std::wstring folder = target.substr(0, target.rfind(L'\\') + 1);
  if (!UnZip7zToDiskEx(KVBASE::w2a(target).c_str(), KVBASE::w2a(folder).c_str())) {
    DMLOG(4, L"%s unzip fail", m_spec.tag);
    return false;
  }
  // The setters change the record in memory before Save, so the old values are kept to put back if
  // saving fails.
  const int old_version = m_local.GetVersion();
  const int old_sdkver = m_local.GetSdkVer();
  const std::wstring old_directory = m_local.GetDirectory();
  m_local.SetVersion(m_remote.GetVer());
  m_local.SetSdkVer(m_remote.GetSdkVer());
  m_local.SetDirectory(folder);
  const bool saved = m_local.Save();
  DeleteFileW(target.c_str());
  if (!saved) {
    // Without its record the package would be fetched again at the next
    // start anyway; this run does not count it as installed either.
    m_local.SetVersion(old_version);
    m_local.SetSdkVer(old_sdkver);
    m_local.SetDirectory(old_directory);
    return false;
  }
  return true;
}

void SidePackageUpdater::Fire(bool success) {
  Bundle data;
  data.putInt(L"success", success ? 1 : 0);
  EventGlobal::fireEvent(m_spec.finish_event, &data);
}
