#pragma once
#include <cstddef>
#include <utility>

namespace DM {

// Holder of one reference to a reference-counted object (anything with
// AddRef and Release, normally a DMRefNum).
//
// Taking a raw pointer (constructor or assignment) adds a reference, as does
// copying; destruction, Release() and re-assignment drop the one held. An
// object that arrives with a reference already counted for the receiver (a
// fresh `new`, DMApp::CreateRegObj, a GetDefRegObj out-pointer) is adopted
// with Attach(), which adds none:
//
//   DMSmartPtrT<KvTabInfo> info;
//   info.Attach(new KvTabInfo(...));   // count 1, held by info
//   DMSmartPtrT<KvTabInfo> copy = info; // count 2
//
// Not synchronised itself: one holder is used by one thread at a time.
template <class T>
class DMSmartPtrT {
 public:
  DMSmartPtrT() : m_ptr(nullptr) {}
  DMSmartPtrT(std::nullptr_t) : m_ptr(nullptr) {}
  DMSmartPtrT(T* p) : m_ptr(p) {
    if (m_ptr) m_ptr->AddRef();
  }
  DMSmartPtrT(const DMSmartPtrT& other) : m_ptr(other.m_ptr) {
    if (m_ptr) m_ptr->AddRef();
  }
  template <class U>
  DMSmartPtrT(const DMSmartPtrT<U>& other) : m_ptr(other.get()) {
    if (m_ptr) m_ptr->AddRef();
  }
  DMSmartPtrT(DMSmartPtrT&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
  ~DMSmartPtrT() { Release(); }

  DMSmartPtrT& operator=(T* p) {
    if (p) p->AddRef();  // first, so that self-assignment keeps the object alive
    T* old = m_ptr;
    m_ptr = p;
    if (old) old->Release();
    return *this;
  }
  DMSmartPtrT& operator=(const DMSmartPtrT& other) { return *this = other.m_ptr; }
  template <class U>
  DMSmartPtrT& operator=(const DMSmartPtrT<U>& other) {
    return *this = other.get();
  }
  DMSmartPtrT& operator=(DMSmartPtrT&& other) noexcept {
    if (this != &other) {
      T* old = m_ptr;
      m_ptr = other.m_ptr;
      other.m_ptr = nullptr;
      if (old) old->Release();
    }
    return *this;
  }
  DMSmartPtrT& operator=(std::nullptr_t) {
    Release();
    return *this;
  }

  // Takes over a reference that the caller already owns.
  void Attach(T* p) {
    T* old = m_ptr;
    m_ptr = p;
    if (old && old != p) old->Release();
  }
  // Hands the held reference to the caller, who must release it.
  T* Detach() {
    T* p = m_ptr;
    m_ptr = nullptr;
    return p;
  }
  // Drops the held reference (the holder becomes empty first, so a
  // destructor that looks at this holder sees it empty).
  void Release() {
    T* p = m_ptr;
    m_ptr = nullptr;
    if (p) p->Release();
  }

  T* get() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  T& operator*() const { return *m_ptr; }
  operator T*() const { return m_ptr; }
  bool isNull() const { return m_ptr == nullptr; }
  bool isValid() const { return m_ptr != nullptr; }

 private:
  T* m_ptr;
};

}  // namespace DM
