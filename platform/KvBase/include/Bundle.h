#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "KvBaseDef.h"
#include "pugixml.hpp"

// A key of a Bundle: a wide text. A null pointer is the empty key, which
// some payloads use for their one unnamed value.
class KVBASE_API BundleKey {
 public:
  BundleKey(const wchar_t* key) : key_(key ? key : L"") {}  // NOLINT: implicit on purpose
  BundleKey(const std::wstring& key) : key_(key) {}        // NOLINT
  const std::wstring& str() const { return key_; }

 private:
  std::wstring key_;
};

// The property bag that carries every event payload: wide and narrow texts,
// integers (pointer-sized and 64-bit ones included), rectangles and XML
// nodes, each under a wide key. A key holds one value; putting a value under
// a key replaces what was there, whatever its form.
//
// Reading a missing key, or a key that holds a value of another form, gives
// the caller's default. The two text forms convert into each other through
// UTF-8, so a value put with putString reads back with getStringW and the
// other way round.
//
// XML values: putXml stores a deep copy of the node in a document that the
// Bundle and its copies share; getXml answers that copy, so a change made
// through the answered node is seen by every copy of the Bundle (the page
// proxy writes attributes into the node it reads back and the receiver sees
// them). The node stays valid while the Bundle or one of its copies lives.
//
// Copying is cheap: texts and numbers are copied, the XML document is
// shared. detachedCopy() also copies the XML document, for a copy that
// another thread may use on its own.
//
// Not thread-safe: one Bundle (and the copies that share its XML document)
// is used by one thread at a time.
class KVBASE_API Bundle {
 public:
  Bundle();
  Bundle(const Bundle& other);
  Bundle(Bundle&& other) noexcept;
  Bundle& operator=(const Bundle& other);
  Bundle& operator=(Bundle&& other) noexcept;
  ~Bundle();

  void putStringW(const BundleKey& key, const std::wstring& value);
  void putStringW(const BundleKey& key, const wchar_t* value);  // null: empty text
  void putString(const BundleKey& key, const std::string& value);
  void putString(const BundleKey& key, const char* value);  // null: empty text
  void putInt(const BundleKey& key, int value);
  void putIntPtr(const BundleKey& key, INT_PTR value);
  void putInt64(const BundleKey& key, long long value);
  void putRect(const BundleKey& key, const RECT& value);
  // Stores a deep copy of node (an empty node stores an empty value that
  // getXml answers as an empty node).
  void putXml(const BundleKey& key, const pugi::xml_node& node);

  std::wstring getStringW(const BundleKey& key, const std::wstring& def = std::wstring()) const;
  std::string getString(const BundleKey& key, const std::string& def = std::string()) const;
  // The integer forms read each other (a 64-bit value read with getInt is
  // cut to its low 32 bits, as a cast would).
  int getInt(const BundleKey& key, int def = 0) const;
  INT_PTR getIntPtr(const BundleKey& key, INT_PTR def = 0) const;
  long long getInt64(const BundleKey& key, long long def = 0) const;
  RECT getRect(const BundleKey& key, const RECT& def = RECT{0, 0, 0, 0}) const;
  bool getRect(const BundleKey& key, RECT* out) const;
  // The stored copy, or an empty node when the key is missing or not XML.
  pugi::xml_node getXml(const BundleKey& key) const;

  bool hasKey(const BundleKey& key) const;
  bool remove(const BundleKey& key);
  void clear();
  bool empty() const;
  size_t size() const;
  std::vector<std::wstring> keys() const;  // in key order

  // A copy whose XML values live in a document of its own.
  Bundle detachedCopy() const;

  // One line per key for debug output: "KEY=value". Values under secret
  // keys (Log::IsSecretKey: cookie, ticket, token, password, session id...)
  // are masked, and XML values are shown by their element name only, since
  // a page node carries the login cookie.
  std::wstring toDebugStringW() const;

 private:
  struct Data;
  Data* mutableData();
  std::unique_ptr<Data> d_;
};
