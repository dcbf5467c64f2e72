#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DMLock.h"
#include "KvExport.h"
#include "WorkerThread.h"

class Bundle;
class EventSender;

// The event names that the worker and the window share.
namespace GameRepairEvents {
constexpr char kCheckMidway[] = "GSEVT_GAMEREPAIR_CHECKMIDWAYEVENT";
constexpr char kRepairMidway[] = "GSEVT_GAMEREPAIR_REPAIRMIDWAYEVENT";
constexpr char kCheckComplete[] = "GSEVT_GAMEREPAIR_CHECKCOMPLETE";
constexpr char kRepairComplete[] = "GSEVT_GAMEREPAIR_REPAIRCOMPLETE";
constexpr char kStopThread[] = "GSEVT_GAMEREPAIR_STOPTHREAD";
constexpr char kUpdateProgress[] = "GSEVT_GAMEREPAIR_UPDATEPROGRESS";
}  // namespace GameRepairEvents

// The game-environment check and repair of five items, run on a thread of
// the worker's own and reported step by step on the event bus:
//   1 Flash player version, 2 Flash control: always normal, nothing to do;
//   3 Flash cache: a problem when the two Flash cache folders hold bytes,
//     repaired by deleting both;
//   4 URL cache: by its size (0 MiB normal, 1-299 MiB a problem, 300 MiB
//     and more serious), repaired by deleting every entry;
//   5 Internet Explorer: a problem when its major version is 6 or less;
//     never repaired here.
// Item states: 1 being checked, 10 normal, 11 problem, 12 serious problem,
// 20 check cancelled, 40 being repaired, 41 repaired, 42 repair cancelled.
//
// Events (fired on the worker's thread): "GSEVT_GAMEREPAIR_CHECKMIDWAYEVENT"
// and "GSEVT_GAMEREPAIR_REPAIRMIDWAYEVENT" with the integers "CurruntItem"
// and "ItemState"; "GSEVT_GAMEREPAIR_CHECKCOMPLETE" after a whole check and
// "GSEVT_GAMEREPAIR_REPAIRCOMPLETE" after a whole repair, neither after a
// stop. A repair whose deletion left the problem in place reports the
// item's check state (11 or 12) in place of 41, and logs it.
//
// Stop requests come as "GSEVT_GAMEREPAIR_STOPTHREAD", served on the bus's
// asynchronous thread: the flag is set and the thread joined (the thread
// reads the flag between items, and between the entries of a deletion). A
// request with the integer "exit" = 1 also ends the worker's connection;
// the worker is freed once that delivery has returned, never inside it.
// StopAll ends every worker's thread at the hall's shut-down.
//
// Create, StartCheck, StartRepair, IsIdle and SetRepairList are called on
// the UI thread. The repair list is guarded by the lock; the repair walks a
// copy taken under it, so the window's reads never wait for a deletion.
class KV_EXPORT RepairWorker : public std::enable_shared_from_this<RepairWorker> {
 public:
  static constexpr int kItems = 5;

  // A worker whose stop handler is connected.
  static std::shared_ptr<RepairWorker> Create();
  ~RepairWorker();
  RepairWorker(const RepairWorker&) = delete;
  RepairWorker& operator=(const RepairWorker&) = delete;

  // When the thread can't be started, the check fires
  // "GSEVT_GAMEREPAIR_STOPTHREAD" and the repair
  // "GSEVT_GAMEREPAIR_REPAIRCOMPLETE" at once, on the calling thread.
  void StartCheck();
  void StartRepair();
  // Sets the stop flag and joins the thread (at most the join's bound: the
  // thread holds the worker, so one that is let go ends safely by itself).
  void Stop();
  // Only sets the flag: the thread ends after its current step.
  void RequestStop() { m_bStop = true; }
  bool IsIdle() const { return m_bStop && !m_bRunning; }
  bool IsRunning() const { return m_bRunning; }
  bool IsStopRequested() const { return m_bStop; }

  // states and selected are indexed by item (1-5; selected has 0-5).
  // Builds the repair order: items 3-5 in state 12, every item in state
  // 11, items 1 and 2 in state 12, then every item in state 10. With
  // take_selection the listed problems take the window's selections.
  bool SetRepairList(const int states[6], const bool selected[6], bool take_selection);
  std::vector<int> GetRepairList() const;
  DM::DMLock& GetLock() { return m_lock; }
  bool IsSelected(int item) const;

  // Stops and joins every worker's thread (the hall's shut-down).
  static void StopAll();

  // The check of one item (its state 10, 11 or 12), as the check run
  // reports it.
  static int CheckItem(int item);
  // The class of a URL cache of that many MiB.
  static int UrlCacheState(unsigned mib);

  DWORD GetThreadIdForTesting() const { return m_thread.GetThreadId(); }
  // Tests: the URL cache size that item 4 reads (null: the real cache).
  static void SetUrlCacheSizeForTesting(std::function<unsigned()> source);

 private:
  RepairWorker() = default;
  static void CheckRun(void* self);
  static void RepairRun(void* self);
  void RepairItem(int item);
  bool OnStopThread(EventSender* sender, Bundle& data);

  mutable DM::DMLock m_lock;
  std::vector<int> m_list;
  std::atomic<bool> m_bStop{true};
  std::atomic<bool> m_bRunning{false};
  bool m_selected[6] = {};
  WorkerThread m_thread;
};

// The system reads and deletions of the items, callable from any thread.

// The bytes of the files under path and its sub-folders, in 64 bits (file
// sizes from the listing, so files held open are counted). A folder that
// can't be listed gives 0.
KV_EXPORT uint64_t DirectorySize(const std::wstring& path);
// The bytes of "%APPDATA%\Macromedia\Flash Player" and
// "%APPDATA%\Adobe\Flash Player\AssetCache".
KV_EXPORT uint64_t FlashCacheSize();
// Deletes the two Flash cache folders; a folder that isn't there counts as
// deleted. The second goes only after the first; true when both are gone.
KV_EXPORT bool DeleteFlashCache();
// A value as text: REG_SZ and REG_EXPAND_SZ as they are, REG_DWORD in
// decimal; at most max_chars characters. False for other types or a
// missing key or value.
KV_EXPORT bool RegReadString(HKEY root, const std::wstring& key, const std::wstring& value,
                             std::wstring& out, size_t max_chars = 260);
// Splits at sep (one appended when text doesn't end with it); empty parts
// count. False for an empty text.
KV_EXPORT bool SplitString(const std::wstring& text, wchar_t sep, std::vector<std::wstring>& parts);
// The major version of Internet Explorer ("svcUpdateVersion", else
// "Version", under root\key); 0 when neither can be read.
KV_EXPORT int IEMajorVersion(HKEY root, const std::wstring& key);
// Whether the major version is above 6. A version once read is kept for
// the process; a failed read is tried again next time.
KV_EXPORT bool IEVersionOk();
// Tests: where IEVersionOk reads (null root: HKEY_LOCAL_MACHINE's
// "SOFTWARE\Microsoft\Internet Explorer"); also forgets the kept version.
KV_EXPORT void SetIEVersionKeyForTesting(HKEY root, const std::wstring& key);
