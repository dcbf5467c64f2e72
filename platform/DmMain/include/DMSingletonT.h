#pragma once

namespace DM {

// One process-wide pointer to the single instance of T. The pointer is set
// at the start of the constructor and cleared in the destructor; it is null
// before construction and after destruction. The instance itself is created
// and destroyed by its owner (for example the host).
//
// The storage of ms_Singleton lives in exactly one source file of the module
// that owns T:
//
//   DM_SINGLETON_INSTANCE(KvMain);
//
// Other modules reach it through T's exported getSingletonPtr. Writes happen
// only in the constructor and destructor; reads are unsynchronised, so the
// owner constructs the instance before other threads look at it.
template <class T>
class DMSingletonT {
 public:
  DMSingletonT() { ms_Singleton = static_cast<T*>(this); }
  virtual ~DMSingletonT() {
    if (ms_Singleton == static_cast<T*>(this)) ms_Singleton = nullptr;
  }
  static T& getSingleton() { return *ms_Singleton; }
  static T* getSingletonPtr() { return ms_Singleton; }

 protected:
  static T* ms_Singleton;

 private:
  DMSingletonT(const DMSingletonT&);
  DMSingletonT& operator=(const DMSingletonT&);
};

}  // namespace DM

#define DM_SINGLETON_INSTANCE(T) \
  template <>                    \
  T* ::DM::DMSingletonT<T>::ms_Singleton = nullptr
