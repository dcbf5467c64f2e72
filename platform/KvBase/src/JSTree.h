#pragma once
// JSObject's value tree, and the builder that fills it from a reader's
// events. Private to KvBase (JSObject.cpp); the JSON benchmark includes it to
// feed the same tree from other readers.
//
// Every node of a document sits in one pool, the children of a container in
// one contiguous block of it, and every string and member name in one text
// buffer. Parsing therefore allocates a handful of times per document
// instead of once per string and container, which is what makes a general
// DOM too slow for catalogue-sized replies under the emulation layer's heap.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "JSObject.h"

// Packed to 4 bytes: 24 bytes a node instead of 32, which a catalogue of
// 400,000 values feels in memory traffic; x86 reads the 8-byte members
// unaligned at no cost.
#pragma pack(push, 4)
struct JSNode {
  enum Type : unsigned char { kNull, kBool, kInt, kUInt, kDouble, kString, kArray, kObject };
  Type type = kNull;
  uint32_t key_off = 0;  // member name in the document's text (members of objects only)
  uint32_t key_len = 0;
  union {
    bool b;
    long long i;
    unsigned long long u;
    double d;
    struct {
      uint32_t off, len;
    } s;
    struct {
      uint32_t first, count, cap;  // children: pool[first .. first + count), room for cap
    } c;
  } v{};
};
#pragma pack(pop)
static_assert(sizeof(JSNode) == 24, "JSNode packs into 24 bytes");

struct JSDoc {
  JSDoc() : pool(1) {}  // pool[0] is the root
  std::vector<JSNode> pool;
  std::string text;       // every string and member name, back to back
  unsigned long gen = 1;  // changes whenever node indices may have changed
};

namespace kvjson {

// Builds a document's tree from the events of one parse, in text order. A
// reader that parses in place hands in strings that already lie inside
// doc->text (the text was copied there first): they stay where they are.
// Any other string is appended to doc->text. Strings arrive as the reader
// checked them; this class checks only depth and sizes.
//
// Of a member name that occurs twice in one object, the later value wins at
// the place of the first, in time linear in the object's size.
//
// Each event answers false to stop the parse: too deep (too_deep() tells),
// or over the tree's 32-bit sizes.
class TreeBuilder {
 public:
  TreeBuilder(JSDoc* doc, size_t input_size) : doc_(doc) {
    doc_->pool.reserve(input_size / 12 + 16);
    pending_.reserve(256);
    frames_.reserve(32);
  }

  bool Null() {
    Add(JSNode::kNull);
    return true;
  }
  bool Bool(bool value) {
    Add(JSNode::kBool).v.b = value;
    return true;
  }
  bool Int(long long value) {
    Add(JSNode::kInt).v.i = value;
    return true;
  }
  bool Uint(unsigned long long value) {
    Add(JSNode::kUInt).v.u = value;
    return true;
  }
  bool Double(double value) {
    Add(JSNode::kDouble).v.d = value;
    return true;
  }
  bool String(const char* s, size_t n) {
    JSNode& node = Add(JSNode::kString);
    return Place(s, n, &node.v.s.off, &node.v.s.len);
  }
  bool Key(const char* s, size_t n) {
    have_key_ = true;
    return Place(s, n, &key_off_, &key_len_);
  }
  bool StartObject() { return Open(true); }
  bool StartArray() { return Open(false); }
  bool EndObject() { return Close(); }
  bool EndArray() { return Close(); }

  bool too_deep() const { return too_deep_; }

  // Puts the finished value at the root, once the reader has accepted the text.
  bool Finish() {
    if (pending_.size() != 1 || !frames_.empty()) return false;
    doc_->pool[0] = pending_.front();
    doc_->pool[0].key_off = doc_->pool[0].key_len = 0;
    return true;
  }

 private:
  struct Frame {
    size_t start;
    uint32_t key_off, key_len;
    bool is_object;
  };

  // Where the bytes s[0..n) are in the document text, copying them there
  // unless they already are.
  bool Place(const char* s, size_t n, uint32_t* off, uint32_t* len) {
    std::string& text = doc_->text;
    const char* base = text.data();
    if (s >= base && s <= base + text.size() && n <= static_cast<size_t>(base + text.size() - s)) {
      if (text.size() > UINT32_MAX) return false;
      *off = static_cast<uint32_t>(s - base);
      *len = static_cast<uint32_t>(n);
      return true;
    }
    size_t start = text.size();
    if (n > UINT32_MAX || start > UINT32_MAX - n) return false;
    text.append(s, n);
    *off = static_cast<uint32_t>(start);
    *len = static_cast<uint32_t>(n);
    return true;
  }

  JSNode& Add(JSNode::Type type) {
    pending_.emplace_back();
    JSNode& n = pending_.back();
    n.type = type;
    if (have_key_) {
      n.key_off = key_off_;
      n.key_len = key_len_;
      have_key_ = false;
    }
    return n;
  }
  bool Open(bool is_object) {
    if (frames_.size() >= JSHandle::kMaxDepth) {
      too_deep_ = true;
      return false;
    }
    frames_.push_back(Frame{pending_.size(), have_key_ ? key_off_ : 0, have_key_ ? key_len_ : 0, is_object});
    have_key_ = false;
    return true;
  }
  bool Close() {
    if (frames_.empty()) return false;
    Frame f = frames_.back();
    frames_.pop_back();
    if (f.is_object) Dedupe(f.start);
    size_t count = pending_.size() - f.start;
    std::vector<JSNode>& pool = doc_->pool;
    if (pool.size() + count > UINT32_MAX) return false;
    JSNode node;
    node.type = f.is_object ? JSNode::kObject : JSNode::kArray;
    node.key_off = f.key_off;
    node.key_len = f.key_len;
    node.v.c.first = static_cast<uint32_t>(pool.size());
    node.v.c.count = node.v.c.cap = static_cast<uint32_t>(count);
    pool.insert(pool.end(), pending_.begin() + static_cast<std::ptrdiff_t>(f.start), pending_.end());
    pending_.resize(f.start);
    pending_.push_back(node);
    return true;
  }

  std::string_view KeyOf(const JSNode& m) const {
    return std::string_view(doc_->text.data() + m.key_off, m.key_len);
  }

  // Keeps one member per name among pending_[start..]: the later value at the
  // place of the first.
  void Dedupe(size_t start) {
    const size_t n = pending_.size() - start;
    if (n < 2) return;
    JSNode* kids = pending_.data() + start;
    // Small objects, the usual kind, are checked without hashing.
    if (n <= 32) {
      bool dup = false;
      for (size_t a = 1; a < n && !dup; ++a) {
        for (size_t b = 0; b < a; ++b) {
          if (kids[a].key_len == kids[b].key_len && KeyOf(kids[a]) == KeyOf(kids[b])) {
            dup = true;
            break;
          }
        }
      }
      if (!dup) return;
    }
    // Each name maps to its member's place among the kept ones; the names
    // live in the text, so moving nodes down leaves the keys intact.
    std::unordered_map<std::string_view, size_t> place;
    place.reserve(n);
    size_t kept = 0;
    for (size_t k = 0; k < n; ++k) {
      auto hit = place.emplace(KeyOf(kids[k]), kept);
      if (hit.second) {
        if (kept != k) kids[kept] = kids[k];
        ++kept;
      } else {
        JSNode& first = kids[hit.first->second];
        const uint32_t off = first.key_off, len = first.key_len;
        first = kids[k];
        first.key_off = off;
        first.key_len = len;
      }
    }
    pending_.resize(start + kept);
  }

  JSDoc* doc_;
  std::vector<JSNode> pending_;  // finished values whose container is still open
  std::vector<Frame> frames_;
  bool have_key_ = false;
  uint32_t key_off_ = 0, key_len_ = 0;
  bool too_deep_ = false;
};

}  // namespace kvjson
