/*
 * Checks the owning wrappers for kernel handles, registry keys, GDI objects, COM pointers, crypto
 * contexts and memory. What a wrapper holds must be released once, and no longer by it after a
 * Detach or a move. The tests keep the raw value beside the wrapper and ask Windows whether it is
 * still alive; for COM a fake object counts its references.
 */
#include "KvHandle.h"

#include <gtest/gtest.h>

namespace {

// Windows may give a closed handle's value to the next object. A check for closing therefore has
// to run before another handle is created that could take the value.
bool IsOpenHandle(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != FALSE;
}

TEST(KvHandleTest, KernelHandlesCloseOnceOnScopeResetAndReceive) {
  HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    KVBASE::KvHandle h(raw);
    EXPECT_TRUE(h.IsValid());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(h, 0));  // converts for Win32 calls
  }
  EXPECT_FALSE(IsOpenHandle(raw));

  KVBASE::KvHandle h(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE first = h.Get();
  // Closing first and storing afterwards would leave the wrapper with a dead handle here.
  h.Reset(h.Get());  // itself: kept open
  EXPECT_TRUE(IsOpenHandle(first));
  // The new event exists before Reset closes the old one, so the two can't share a value and the
  // next check is reliable.
  h.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_FALSE(IsOpenHandle(first));
  HANDLE second = h.Get();
  KVBASE::KvHandle moved(std::move(h));
  // If the source kept its value, both destructors would close the same handle.
  EXPECT_FALSE(h.IsValid());
  EXPECT_EQ(second, moved.Get());
  // Receive empties the wrapper before handing out its slot; otherwise the handle written there
  // would overwrite and leak the old one.
  HANDLE* slot = moved.Receive();
  EXPECT_FALSE(IsOpenHandle(second));
  *slot = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // After Detach the caller owns the handle, hence the CloseHandle below.
  HANDLE third = moved.Detach();
  EXPECT_FALSE(moved.IsValid());
  EXPECT_TRUE(IsOpenHandle(third));
  CloseHandle(third);

  KVBASE::KvHandle file(CreateFileW(L"Z:\\no\\such\\folder\\file", GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(file.IsValid());  // INVALID_HANDLE_VALUE is "none"
  EXPECT_TRUE(file.Close());
}

TEST(KvHandleTest, RegistryKeysCloseAndPredefinedRootsAreLeftAlone) {
  // A predefined root isn't a key this code opened, so the wrapper counts it as holding nothing.
  KVBASE::KvRegKey root(HKEY_CURRENT_USER);
  EXPECT_FALSE(root.IsValid());
  root.Detach();
  KVBASE::KvRegKey key;
  ASSERT_EQ(ERROR_SUCCESS,
            RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.Receive()));
  EXPECT_TRUE(key.IsValid());
  EXPECT_TRUE(key.Close());
  EXPECT_FALSE(key.IsValid());
}

TEST(KvHandleTest, GdiObjectsAndDcsAreDeleted) {
  HBRUSH raw = CreateSolidBrush(RGB(1, 2, 3));
  {
    KVBASE::KvBrush brush(raw);
    KVBASE::KvMemDC dc(CreateCompatibleDC(nullptr));
    ASSERT_TRUE(dc.IsValid());
    // Locals are destroyed in reverse order: the selection, the DC, then the brush. The order
    // matters because Windows won't delete a brush that is still selected into a DC.
    KVBASE::KvSelectObject select(dc, brush);
    EXPECT_EQ(static_cast<HGDIOBJ>(raw), GetCurrentObject(dc, OBJ_BRUSH));
  }
  EXPECT_EQ(0u, static_cast<unsigned>(GetObjectType(raw)));
  KVBASE::KvWindowDC screen(nullptr);
  EXPECT_TRUE(screen.IsValid());
}

// Lives on the stack, so Release only counts and doesn't delete. That lets the test read refs
// after the last reference is gone. It starts at 1, the reference its creator holds.
class FakeUnknown : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  ULONG refs = 1;
};

TEST(KvHandleTest, ComPointersCountReferences) {
  FakeUnknown obj;
  {
    KVBASE::KvComPtr<IUnknown> p;
    p.Attach(&obj);  // adopts the creation reference
    EXPECT_EQ(1u, obj.refs);
    KVBASE::KvComPtr<IUnknown> copy = p;
    EXPECT_EQ(2u, obj.refs);
    KVBASE::KvComPtr<IUnknown> other;
    EXPECT_EQ(S_OK, p.QueryTo(IID_IUnknown, other));
    EXPECT_EQ(3u, obj.refs);
    // A move hands the reference over, so the count stays at 3: p, other and moved.
    KVBASE::KvComPtr<IUnknown> moved(std::move(copy));
    EXPECT_EQ(3u, obj.refs);
    EXPECT_FALSE(copy);
    // A failed query still drops what the target held, which takes the count from 3 to 2.
    EXPECT_EQ(E_NOINTERFACE, p.QueryTo(IID_IDispatch, other));
    EXPECT_FALSE(other.IsValid());
    EXPECT_EQ(2u, obj.refs);
  }
  EXPECT_EQ(0u, obj.refs);
  // The count goes from 0 to 1. The pointer is declared after obj and so is destroyed first, while
  // obj still exists.
  KVBASE::KvComPtr<IUnknown> extra(&obj);  // takes a reference of its own
  EXPECT_EQ(1u, obj.refs);
}

TEST(KvHandleTest, CryptoContextsBstrAndLocalMemoryAreReleased) {
  KVBASE::KvCryptProv prov;
  ASSERT_TRUE(CryptAcquireContextW(prov.Receive(), nullptr, nullptr, PROV_RSA_FULL,
                                   CRYPT_VERIFYCONTEXT));
  KVBASE::KvCryptHash hash;
  ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, hash.Receive()));
  // The hash belongs to the provider and has to go before it.
  EXPECT_TRUE(hash.Close());
  EXPECT_TRUE(prov.Close());
  KVBASE::KvBstr text(SysAllocString(L"text"));
  EXPECT_TRUE(text.IsValid());
  KVBASE::KvLocalMem mem(LocalAlloc(LMEM_FIXED, 16));
  EXPECT_TRUE(mem.Close());
  KVBASE::KvComInit com;
  EXPECT_TRUE(com.Succeeded());
}

}  // namespace
