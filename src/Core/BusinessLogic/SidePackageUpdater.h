#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "HoverdeckConfigXml.h"
#include "HoverdeckXml.h"
#include "HttpFile.h"
#include "KvExport.h"
#include "SidePackageSpec.h"

// The update of one side-program package (the toolbar's or the key tool's,
// by its SidePackageSpec): the rule that decides whether it must be fetched, the
// download into the install folder of the remote version, and on its
// completion the MD5 check, the unpacking (UnZip7zToDiskEx), the local
// record and the archive's removal, then the package's completion event with
// "success" 1 or 0.
//
// Failures end in "success" 0 and leave the local record as it was: a
// transfer error (a server gone half way included: the download service
// writes to a temporary name, so no archive is left), an MD5 mismatch or an
// unpacking failure (the archive stays, logged), a record that could not
// be written (logged). A download that can't start fails at once, with the
// event fired from Download itself: an empty URL, or a remote "file" that
// is no plain file name (it would place the archive, and so the unpacked
// program, outside the install folder; logged).
//
// Threads. NeedUpdate and Download run on the UI thread; OnCompleted on the
// download service's thread, where the check, the unpacking and the record
// are done. Owners connect the completion event for UI-thread delivery.
// Stop (shut-down) frees a pending download, waits for a completion that is
// running, and nothing is fired afterwards.
class KV_EXPORT SidePackageUpdater : public HttpFile::Callback {
 public:
  explicit SidePackageUpdater(const SidePackageSpec& spec);
  ~SidePackageUpdater() override;
  SidePackageUpdater(const SidePackageUpdater&) = delete;
  SidePackageUpdater& operator=(const SidePackageUpdater&) = delete;

  // The update rule; the toolbar's spec logs each step.
  bool NeedUpdate();
  // Starts the download of the remote package. False (and the completion
  // event with "success" 0) when it can't start; false without an event
  // while a download is pending.
  bool Download();
  bool IsPending();
  void Stop();

  HoverdeckXml& Remote() { return m_remote; }
  HoverdeckConfigXml& Local() { return m_local; }

  void OnCompleted(const HttpFile& download, int result) override;

 private:
  void Fire(bool success);
  // Check, unpack and record; true when the package is installed.
  bool Install(const std::wstring& target);

  const SidePackageSpec& m_spec;
  HoverdeckXml m_remote;
  HoverdeckConfigXml m_local;
  std::mutex m_lock;  // the pending download, its target
  std::unique_ptr<HttpFile> m_pending;
  std::wstring m_strTarget;
  std::atomic<bool> m_bStopped{false};
};
