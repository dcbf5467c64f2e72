/*
 * Stores values of several kinds under text keys, in a Data block that the first write allocates;
 * until then, and after clear, d_ is null and readers answer as for an empty bundle. Each put goes
 * through slot, which wipes the old value before the new kind is set, while getters check the kind
 * and fall back on the default. Copying duplicates the map but shares the XML document, so plain
 * values part ways and nodes stay common; detachedCopy separates the nodes too.
 */
#include "Bundle.h"

#include <map>

#include "KvString.h"
#include "Log.h"

namespace {

enum class ValueType { kWide, kNarrow, kInt, kRect, kXml };

// Only the member that type selects is meaningful; the rest keep their defaults, since slot
// assigns a fresh Value before each put.
struct Value {
  ValueType type = ValueType::kInt;
  std::wstring wide;
  std::string narrow;
  long long number = 0;
  RECT rect{0, 0, 0, 0};
  pugi::xml_node node;
};

}  // namespace

struct Bundle::Data {
  std::map<std::wstring, Value> values;
  // Shared between copies so that a node read back from one copy and
  // changed is seen by the others.
  std::shared_ptr<pugi::xml_document> doc;

  const Value* find(const BundleKey& key) const {
    auto it = values.find(key.str());
    return it == values.end() ? nullptr : &it->second;
  }

  // Frees the XML copy held by a value that is about to be replaced, when no
  // other Bundle can still reach it.
  void dropNode(const Value& v) {
    // With two bundles sharing doc the count is 2 and the old element stays in the document,
    // because the other bundle's map may still hold a handle to it; it is freed with the document.
    if (v.type == ValueType::kXml && v.node && doc && doc.use_count() == 1) doc->remove_child(v.node);
  }

  // Creates the entry when the key is new, so a put may change the kind of an existing key. The
  // reference stays good while other keys are added, as std::map does not move its elements.
  Value& slot(const BundleKey& key) {
    Value& v = values[key.str()];
    dropNode(v);
    v = Value();
    return v;
  }
};

Bundle::Bundle() = default;
Bundle::Bundle(const Bundle& other) : d_(other.d_ ? new Data(*other.d_) : nullptr) {}
Bundle::Bundle(Bundle&& other) noexcept = default;
Bundle& Bundle::operator=(const Bundle& other) {
  // The new Data is built before reset frees the old one, so a failed allocation leaves this
  // bundle as it was.
  if (this != &other) d_.reset(other.d_ ? new Data(*other.d_) : nullptr);
  return *this;
}
Bundle& Bundle::operator=(Bundle&& other) noexcept = default;
Bundle::~Bundle() = default;

Bundle::Data* Bundle::mutableData() {
  if (!d_) d_.reset(new Data);
  return d_.get();
}

void Bundle::putStringW(const BundleKey& key, const std::wstring& value) {
  Value& v = mutableData()->slot(key);
  v.type = ValueType::kWide;
  v.wide = value;
}

void Bundle::putStringW(const BundleKey& key, const wchar_t* value) {
  // A null pointer is stored as an empty text, so the key exists afterwards and the getter's
  // default is not used.
  putStringW(key, std::wstring(value ? value : L""));
}

void Bundle::putString(const BundleKey& key, const std::string& value) {
  Value& v = mutableData()->slot(key);
  v.type = ValueType::kNarrow;
  v.narrow = value;
}

void Bundle::putString(const BundleKey& key, const char* value) {
  putString(key, std::string(value ? value : ""));
}

void Bundle::putInt(const BundleKey& key, int value) { putInt64(key, value); }

void Bundle::putIntPtr(const BundleKey& key, INT_PTR value) {
  putInt64(key, static_cast<long long>(value));
}

void Bundle::putInt64(const BundleKey& key, long long value) {
  Value& v = mutableData()->slot(key);
  v.type = ValueType::kInt;
  v.number = value;
}

void Bundle::putRect(const BundleKey& key, const RECT& value) {
  Value& v = mutableData()->slot(key);
  v.type = ValueType::kRect;
  v.rect = value;
}

void Bundle::putXml(const BundleKey& key, const pugi::xml_node& node) {
  Data* d = mutableData();
  Value& v = d->slot(key);
  v.type = ValueType::kXml;
  // The key is already in place as XML with an empty node: hasKey answers true while getXml gives
  // an empty node.
  if (!node) return;
  if (!d->doc) d->doc = std::make_shared<pugi::xml_document>();
  // A whole document is stored by its root element: a document can't be a
  // child of another one.
  pugi::xml_node source = node;
  // Takes the first element child and passes over a declaration or comment before it: a document
  // of a declaration, a comment and <root/> stores root. One without any element leaves the empty
  // node.
  if (node.type() == pugi::node_document) {
    source = pugi::xml_node();
    for (pugi::xml_node c = node.first_child(); c && !source; c = c.next_sibling()) {
      if (c.type() == pugi::node_element) source = c;
    }
  }
  // append_copy duplicates the whole subtree, so the stored node does not depend on the caller's
  // document.
  if (source) v.node = d->doc->append_copy(source);
}

std::wstring Bundle::getStringW(const BundleKey& key, const std::wstring& def) const {
  const Value* v = d_ ? d_->find(key) : nullptr;
  if (!v) return def;
  if (v->type == ValueType::kWide) return v->wide;
  // The two text kinds read as each other through UTF-8; a number, rectangle or XML value is not
  // turned into text and yields def.
  if (v->type == ValueType::kNarrow) return KVBASE::a2w(v->narrow, KVBASE::kCodePageUtf8);
  return def;
}

std::string Bundle::getString(const BundleKey& key, const std::string& def) const {
  const Value* v = d_ ? d_->find(key) : nullptr;
  if (!v) return def;
  if (v->type == ValueType::kNarrow) return v->narrow;
  if (v->type == ValueType::kWide) return KVBASE::w2a(v->wide, KVBASE::kCodePageUtf8);
  return def;
}

int Bundle::getInt(const BundleKey& key, int def) const {
  // Integers of all widths share one 64-bit slot, so a value put by putInt64 is found here too,
  // but only its low 32 bits come back: 4294967297 reads as 1.
  return static_cast<int>(getInt64(key, def));
}

INT_PTR Bundle::getIntPtr(const BundleKey& key, INT_PTR def) const {
  return static_cast<INT_PTR>(getInt64(key, def));
}

long long Bundle::getInt64(const BundleKey& key, long long def) const {
  const Value* v = d_ ? d_->find(key) : nullptr;
  return v && v->type == ValueType::kInt ? v->number : def;
}

RECT Bundle::getRect(const BundleKey& key, const RECT& def) const {
  RECT r;
  return getRect(key, &r) ? r : def;
}

bool Bundle::getRect(const BundleKey& key, RECT* out) const {
  const Value* v = d_ ? d_->find(key) : nullptr;
  if (!v || v->type != ValueType::kRect) return false;
  // With a null out the call only tests whether the key holds a rectangle.
  if (out) *out = v->rect;
  return true;
}

pugi::xml_node Bundle::getXml(const BundleKey& key) const {
  const Value* v = d_ ? d_->find(key) : nullptr;
  // The node is a handle into the shared document, not a copy: changes made through it alter the
  // stored value, and it must not be used once the last bundle sharing that document is gone.
  return v && v->type == ValueType::kXml ? v->node : pugi::xml_node();
}

bool Bundle::hasKey(const BundleKey& key) const { return d_ && d_->find(key) != nullptr; }

bool Bundle::remove(const BundleKey& key) {
  if (!d_) return false;
  auto it = d_->values.find(key.str());
  if (it == d_->values.end()) return false;
  // Must come before erase, which destroys the Value holding the node handle.
  d_->dropNode(it->second);
  d_->values.erase(it);
  return true;
}

void Bundle::clear() { d_.reset(); }

bool Bundle::empty() const { return !d_ || d_->values.empty(); }

size_t Bundle::size() const { return d_ ? d_->values.size() : 0; }

std::vector<std::wstring> Bundle::keys() const {
  std::vector<std::wstring> out;
  if (!d_) return out;
  out.reserve(d_->values.size());
  for (const auto& kv : d_->values) out.push_back(kv.first);
  return out;
}

Bundle Bundle::detachedCopy() const {
  Bundle copy;
  if (!d_) return copy;
  copy.d_.reset(new Data);
  // This also copies node handles that still point into the source's document; the loop below
  // replaces each non-empty one with a copy in a document of its own.
  copy.d_->values = d_->values;
  for (auto& kv : copy.d_->values) {
    Value& v = kv.second;
    if (v.type != ValueType::kXml || !v.node) continue;
    if (!copy.d_->doc) copy.d_->doc = std::make_shared<pugi::xml_document>();
    v.node = copy.d_->doc->append_copy(v.node);
  }
  return copy;
}

std::wstring Bundle::toDebugStringW() const {
  std::wstring out;
  if (!d_) return out;
  for (const auto& kv : d_->values) {
    const Value& v = kv.second;
    out += kv.first;
    out += L'=';
    // XML is exempt from masking because its branch prints just the element name, never attributes
    // or content.
    if (Log::IsSecretKey(kv.first) && v.type != ValueType::kXml) {
      out += L"***";
    } else {
      switch (v.type) {
        case ValueType::kWide: out += v.wide; break;
        case ValueType::kNarrow: out += KVBASE::a2w(v.narrow, KVBASE::kCodePageUtf8); break;
        case ValueType::kInt: out += std::to_wstring(v.number); break;
        case ValueType::kRect:
          out += L"(" + std::to_wstring(v.rect.left) + L"," + std::to_wstring(v.rect.top) + L"," +
                 std::to_wstring(v.rect.right) + L"," + std::to_wstring(v.rect.bottom) + L")";
          break;
        case ValueType::kXml:
          out += v.node ? std::wstring(L"<") + v.node.name() + L">" : std::wstring(L"<none>");
          break;
      }
    }
    out += L'\n';
  }
  return out;
}
