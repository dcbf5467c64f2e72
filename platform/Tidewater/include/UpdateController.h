#pragma once
#include <mutex>
#include <string>

// Export macro of Tidewater.dll. Code inside the DLL is built with
// TIDEWATER_EXPORTS.
#ifdef TIDEWATER_EXPORTS
#define TIDEWATER_API __declspec(dllexport)
#else
#define TIDEWATER_API __declspec(dllimport)
#endif

// The updater's notification callback: a notification id, a progress value
// (a percentage for download notices) and the context given to init.
typedef void (*UpdateNotifyCallback)(int id, int progress, void* context);

// The hall's updater. The hall holds one for its whole life: init at
// start-up, startUpdate when the login window first opens, uninit at
// shut-down. Notifications reach the callback given to init.
//
// Not built yet: the update check against the local lobby services and the
// installation come with the updater's own work. Today init records what it
// is given, startUpdate only counts, and the callback is called only when a
// test asks for it (NotifyForTesting), never on the updater's own.
//
// init, uninit and startUpdate are called on the hall's UI thread; the
// accessors and NotifyForTesting from any thread.
class TIDEWATER_API UpdateController {
 public:
  UpdateController();
  ~UpdateController();
  UpdateController(const UpdateController&) = delete;
  UpdateController& operator=(const UpdateController&) = delete;

  // callback and context receive the notifications of the given type (the
  // hall passes 2) for the edition oem_id of the product product_name
  // ("TzGameLobby"). Either text may be null (taken as empty). A second init
  // replaces the first. True when a callback was given.
  bool init(UpdateNotifyCallback callback, void* context, int notify_type, const wchar_t* oem_id,
            const wchar_t* product_name);
  // Asks for an update check. False before init.
  bool startUpdate();
  // Forgets the callback: no notification reaches the hall afterwards, also
  // not one that a test asks for. Harmless when repeated or before init.
  void uninit();

  // What init recorded (empty and 0 before init and after uninit).
  bool IsInitialised() const;
  int GetNotifyType() const;
  std::wstring GetOemId() const;
  std::wstring GetProductName() const;
  void* GetContext() const;
  int GetStartUpdateCount() const;

  // Calls the callback once on the calling thread, as an update notice
  // would; false (and no call) when not initialised.
  bool NotifyForTesting(int id, int progress);

 private:
  mutable std::mutex lock_;
  UpdateNotifyCallback callback_ = nullptr;
  void* context_ = nullptr;
  int notify_type_ = 0;
  std::wstring oem_id_;
  std::wstring product_name_;
  int start_update_count_ = 0;
};
