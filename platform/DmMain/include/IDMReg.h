#pragma once
#include <windows.h>

#include <new>

namespace DM {

// A class helper: describes one creatable class to a registry. Registries
// keep their own copy (Clone), so callers may register a local helper.
class IDMReg {
 public:
  virtual ~IDMReg() {}
  // A new object of the class as an untyped pointer to the class itself
  // (callers cast it to the class or to its first base); the caller owns
  // the new object's single reference. Null when it cannot be made.
  virtual void* CreateObject() const = 0;
  virtual IDMReg* Clone() const = 0;
  virtual LPCWSTR GetClassName() const = 0;
  // May be null (a class without a registered base).
  virtual LPCWSTR GetBaseClassName() const = 0;
  virtual int GetClassType() const = 0;
};

// The helper of class X, which declares the static GetClassName,
// GetBaseClassName and GetClassType (DMDECLARE_CLASS_NAME). No data, so any
// number of copies may exist. A class that needs constructor arguments
// specialises CreateObject:
//
//   template <> void* DM::DMRegHelperT<KvContain>::CreateObject() const {
//     return new (std::nothrow) KvContain(L"Contain");
//   }
template <class X>
class DMRegHelperT : public IDMReg {
 public:
  void* CreateObject() const override { return static_cast<void*>(new (std::nothrow) X()); }
  IDMReg* Clone() const override { return new (std::nothrow) DMRegHelperT<X>(); }
  LPCWSTR GetClassName() const override { return X::GetClassName(); }
  LPCWSTR GetBaseClassName() const override { return X::GetBaseClassName(); }
  int GetClassType() const override { return X::GetClassType(); }
};

}  // namespace DM
