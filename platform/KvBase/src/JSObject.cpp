// JSON documents. RapidJSON's reader does the lexing, in place in a copy of
// the text that becomes the document's text buffer; we check the strings'
// UTF-8 and build our own flat tree (JSTree.h) from its events.
//
// Writes that grow a container move its block to the end of the pool with
// room to spare (amortised growth); the old block, and the nodes and text of
// overwritten values, stay unused until the document is parsed, cleared or
// copied (a copy is compact).
#include "JSObject.h"

#include <rapidjson/error/en.h>
#include <rapidjson/internal/dtoa.h>
#include <rapidjson/reader.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "JSTree.h"
#include "Log.h"
#include "UtilText.h"

namespace {

// The document's own value sits at index 0; a handle with an empty path stands for it.
constexpr uint32_t kRoot = 0;
constexpr size_t kNone = static_cast<size_t>(-1);  // the same as JSHandle::kNoNode

bool IsContainer(const JSNode& n) { return n.type == JSNode::kArray || n.type == JSNode::kObject; }
// Answers 0 for a value without children, so NodeForWrite() can treat a null as an array of size
// 0.
uint32_t CountOf(const JSNode& n) { return IsContainer(n) ? n.v.c.count : 0; }

// Appends s to the document text (as valid UTF-8 when validate is set:
// invalid bytes become U+FFFD) and answers where it went.
bool AppendText(std::string& text, const char* s, size_t n, uint32_t* off, uint32_t* len, bool validate) {
  size_t start = text.size();
  if (n > UINT32_MAX || start > UINT32_MAX - n) return false;
  bool plain = !validate;
  if (validate) {
    plain = true;
    // Pure ASCII is valid UTF-8 as it stands and skips the decoding below; one byte of 0x80 or
    // more is enough to take the slow way.
    for (size_t k = 0; k < n; ++k) {
      if (static_cast<unsigned char>(s[k]) >= 0x80) {
        plain = false;
        break;
      }
    }
  }
  if (plain) {
    text.append(s, n);
  } else {
    // Decoding and re-encoding sorts out every invalid sequence.
    text += kvutil::WideToUtf8(kvutil::Utf8ToWide(s, n));
  }
  // Checked again because repair can lengthen the text: one bad byte becomes the three bytes of
  // U+FFFD.
  if (text.size() > UINT32_MAX) return false;
  *off = static_cast<uint32_t>(start);
  *len = static_cast<uint32_t>(text.size() - start);
  return true;
}

// The view points into doc.text and dies when that text grows, so take a copy before appending.
std::string_view KeyOf(const JSDoc& doc, const JSNode& n) {
  return std::string_view(doc.text.data() + n.key_off, n.key_len);
}

std::string_view StrOf(const JSDoc& doc, const JSNode& n) {
  return std::string_view(doc.text.data() + n.v.s.off, n.v.s.len);
}

// Index of the member called key, or kNoNode.
size_t FindMember(const JSDoc& doc, const JSNode& obj, std::string_view key) {
  if (obj.type != JSNode::kObject) return kNone;
  // A linear search in stored order: when a name occurs twice the first one wins, for reads,
  // writes and removal alike.
  for (uint32_t k = 0; k < obj.v.c.count; ++k) {
    const JSNode& m = doc.pool[obj.v.c.first + k];
    if (m.key_len == key.size() && KeyOf(doc, m) == key) return obj.v.c.first + k;
  }
  return kNone;
}

size_t FindElement(const JSNode& arr, size_t index) {
  if (arr.type != JSNode::kArray || index >= arr.v.c.count) return kNone;
  return arr.v.c.first + index;
}

// Feeds our tree from the events of RapidJSON's reader, and checks what the
// reader is asked to leave to us: that every string and member name is valid
// UTF-8. Its own check goes byte by byte through every string, and it lets
// an escaped lone low surrogate ("\udc00") through as an encoded surrogate,
// which this check refuses too.
class ReaderEvents {
 public:
  explicit ReaderEvents(kvjson::TreeBuilder* tree) : tree_(tree) {}

  bool Null() { return tree_->Null(); }
  bool Bool(bool value) { return tree_->Bool(value); }
  bool Int(int value) { return tree_->Int(value); }
  bool Uint(unsigned value) { return tree_->Uint(value); }
  bool Int64(int64_t value) { return tree_->Int(value); }
  bool Uint64(uint64_t value) { return tree_->Uint(value); }
  bool Double(double value) { return tree_->Double(value); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // not asked for
  // A false answer stops the reader at once, so a bad string doesn't reach the tree.
  bool String(const char* s, rapidjson::SizeType n, bool) { return Valid(s, n) && tree_->String(s, n); }
  bool Key(const char* s, rapidjson::SizeType n, bool) { return Valid(s, n) && tree_->Key(s, n); }
  bool StartObject() { return tree_->StartObject(); }
  bool EndObject(rapidjson::SizeType) { return tree_->EndObject(); }
  bool StartArray() { return tree_->StartArray(); }
  bool EndArray(rapidjson::SizeType) { return tree_->EndArray(); }

  bool bad_utf8() const { return bad_utf8_; }

 private:
  bool Valid(const char* s, size_t n) {
    if (kvutil::IsValidUtf8(s, n)) return true;
    // Remembered because the reader reports a stop by its handler with one general code;
    // jsonParse() asks here for the reason.
    bad_utf8_ = true;
    return false;
  }

  kvjson::TreeBuilder* tree_;
  bool bad_utf8_ = false;
};

// In place (strings are decoded inside the document's copy of the text),
// and with every decimal rounded correctly. The reader recurses once per
// level, about 160 bytes of stack each, and the depth limit stops it at the
// first level past kMaxDepth: under 100 KiB of any thread's stack. (Its
// iterative mode was slower on catalogues.)
constexpr unsigned kParseFlags = rapidjson::kParseInsituFlag | rapidjson::kParseFullPrecisionFlag;

// A copy of src.pool[si] whose children and text are placed in dst (which
// may be src itself: only indices are held across the pool's growth). The
// copy's member name is left for the caller.
JSNode CopyInto(JSDoc& dst, const JSDoc& src, size_t si) {
  // Taken by value: when dst is src, the resize below may move the pool and leave a reference
  // dangling.
  JSNode s = src.pool[si];
  JSNode d = s;
  d.key_off = d.key_len = 0;
  if (s.type == JSNode::kString) {
    // The bytes go through a local copy, since dst.text may be the very text being read and may
    // move as it grows.
    std::string bytes(src.text, s.v.s.off, s.v.s.len);
    if (!AppendText(dst.text, bytes.data(), bytes.size(), &d.v.s.off, &d.v.s.len, false)) throw std::bad_alloc();
  } else if (IsContainer(s)) {
    uint32_t count = s.v.c.count;
    if (dst.pool.size() + count > UINT32_MAX) throw std::bad_alloc();
    uint32_t first = static_cast<uint32_t>(dst.pool.size());
    // The whole block is set aside before the recursion, which keeps siblings adjacent. Copying
    // [1,[2,3]] into a pool of size 1 puts the outer elements at 1 and 2 and the inner ones at 3
    // and 4.
    dst.pool.resize(dst.pool.size() + count);
    for (uint32_t k = 0; k < count; ++k) {
      JSNode child = CopyInto(dst, src, s.v.c.first + k);
      if (s.type == JSNode::kObject) {
        const JSNode& from = src.pool[s.v.c.first + k];
        std::string name(src.text, from.key_off, from.key_len);
        if (!AppendText(dst.text, name.data(), name.size(), &child.key_off, &child.key_len, false))
          throw std::bad_alloc();
      }
      dst.pool[first + k] = child;
    }
    d.v.c.first = first;
    d.v.c.count = d.v.c.cap = count;
  }
  return d;
}

// Makes room for one more child of pool[idx] (a container) and answers the
// index of the new, null child.
size_t AddChild(JSDoc& doc, size_t idx) {
  JSNode n = doc.pool[idx];
  // A block of fewer than 4 grows to 4, a larger one doubles: with 4 of 4 in use the children are
  // copied to a block of 8 at the end of the pool and the new child becomes its fifth entry.
  // Indices into the old block are stale from then on, so callers raise doc.gen.
  if (n.v.c.count == n.v.c.cap) {
    uint32_t cap = n.v.c.cap < 4 ? 4 : n.v.c.cap * 2;
    if (doc.pool.size() + cap > UINT32_MAX) throw std::bad_alloc();
    uint32_t first = static_cast<uint32_t>(doc.pool.size());
    doc.pool.resize(doc.pool.size() + cap);
    for (uint32_t k = 0; k < n.v.c.count; ++k) doc.pool[first + k] = doc.pool[n.v.c.first + k];
    n.v.c.first = first;
    n.v.c.cap = cap;
  }
  size_t child = n.v.c.first + n.v.c.count;
  // The slot may still hold a member that removeMember() shifted out of use, so it is wiped first.
  doc.pool[child] = JSNode();
  ++n.v.c.count;
  doc.pool[idx] = n;
  return child;
}

// Gives pool[idx] the value of src; the node keeps its member name.
void AssignValue(JSDoc& doc, size_t idx, const JSNode& src) {
  JSNode& dst = doc.pool[idx];
  // The name belongs to the place in the parent, not to the value, so it is saved across the
  // assignment.
  uint32_t off = dst.key_off, len = dst.key_len;
  dst = src;
  dst.key_off = off;
  dst.key_len = len;
}

void WriteEscaped(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t run = 0;  // start of the current run of plain bytes
  for (size_t k = 0; k < s.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    // Plain bytes are left in the run and copied together; bytes of 0x80 and up pass as the UTF-8
    // they are.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, k - run);
    run = k + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

void WriteNode(const JSDoc& doc, const JSNode& n, std::string& out) {
  switch (n.type) {
    case JSNode::kNull: out += "null"; break;
    case JSNode::kBool: out += n.v.b ? "true" : "false"; break;
    case JSNode::kInt: out += std::to_string(n.v.i); break;
    case JSNode::kUInt: out += std::to_string(n.v.u); break;
    case JSNode::kDouble: {
      // JSON has no notation for NaN or infinity.
      if (!std::isfinite(n.v.d)) {
        out += "null";
        break;
      }
      char buf[64];
      char* end = rapidjson::internal::dtoa(n.v.d, buf);  // shortest text that reads back the same
      out.append(buf, static_cast<size_t>(end - buf));
      break;
    }
    case JSNode::kString: WriteEscaped(out, StrOf(doc, n)); break;
    case JSNode::kArray:
      out.push_back('[');
      for (uint32_t k = 0; k < n.v.c.count; ++k) {
        if (k) out.push_back(',');
        WriteNode(doc, doc.pool[n.v.c.first + k], out);
      }
      out.push_back(']');
      break;
    case JSNode::kObject:
      out.push_back('{');
      for (uint32_t k = 0; k < n.v.c.count; ++k) {
        const JSNode& m = doc.pool[n.v.c.first + k];
        if (k) out.push_back(',');
        WriteEscaped(out, KeyOf(doc, m));
        out.push_back(':');
        WriteNode(doc, m, out);
      }
      out.push_back('}');
      break;
  }
}

// Replaces doc by a fresh document, keeping the generation moving forward so
// that handles into it re-resolve their paths.
void Reset(JSDoc& doc, JSDoc&& fresh) {
  // Read before the move overwrites doc. The JSDoc object itself stays in place, so handles that
  // share it see the new content.
  unsigned long gen = doc.gen + 1;
  doc = std::move(fresh);
  doc.gen = gen;
}

}  // namespace

// ---------------------------------------------------------------- JSHandle

JSHandle::JSHandle() = default;
JSHandle::~JSHandle() = default;
JSHandle::JSHandle(const JSHandle& other) = default;
JSHandle& JSHandle::operator=(const JSHandle& other) = default;

// Needs a document: doc_->gen is read without a test. The empty path makes this the handle of the
// root.
JSHandle::JSHandle(std::shared_ptr<JSDoc> doc) : doc_(std::move(doc)) {
  node_ = kRoot;
  gen_ = doc_->gen;
}

// Builds the handle one step further down. A step that leads nowhere still yields a handle with
// its full path, which a later write can use to create the value; a handle without a document
// yields another one without.
JSHandle JSHandle::Child(Step step) const {
  JSHandle c;
  if (!doc_) return c;
  c.doc_ = doc_;
  c.path_.reserve(path_.size() + 1);
  c.path_ = path_;
  c.path_.push_back(std::move(step));
  // Brings this handle's cached index up to date first, so the new handle needs one lookup and not
  // a walk from the root.
  const JSNode* p = Node();
  const Step& s = c.path_.back();
  c.node_ = !p ? kNoNode : (s.is_index ? FindElement(*p, s.index) : FindMember(*doc_, *p, s.key));
  c.gen_ = doc_->gen;
  return c;
}

JSHandle JSHandle::operator[](const char* key) const {
  Step s;
  if (key) s.key = key;
  return Child(std::move(s));
}

JSHandle JSHandle::operator[](const std::string& key) const {
  Step s;
  s.key = key;
  return Child(std::move(s));
}

JSHandle JSHandle::operator[](int index) const {
  Step s;
  s.is_index = true;
  // A negative index names nothing, and is out of reach for writes too.
  s.index = index < 0 ? kNoNode : static_cast<size_t>(index);
  return Child(std::move(s));
}

JSHandle JSHandle::operator[](size_t index) const {
  Step s;
  s.is_index = true;
  s.index = index;
  return Child(std::move(s));
}

// Answers the node from the cached index, or walks the path from the root when the document's
// generation has moved on. A miss is cached too. The pointer is good until the document next
// changes, so don't hold it across a write. Even const readers may update node_ and gen_ here, so
// two threads must not share one handle without a lock.
const JSNode* JSHandle::Node() const {
  if (!doc_) return nullptr;
  if (gen_ != doc_->gen) {
    size_t n = kRoot;
    for (const Step& s : path_) {
      const JSNode& cur = doc_->pool[n];
      n = s.is_index ? FindElement(cur, s.index) : FindMember(*doc_, cur, s.key);
      if (n == kNoNode) break;
    }
    node_ = n;
    gen_ = doc_->gen;
  }
  return node_ == kNoNode ? nullptr : &doc_->pool[node_];
}

// Resolves the path for a write and creates what is missing, in two passes: the first refuses, the
// second changes. Writing ["a"][2] into a null root makes the root an object, adds a null member
// a, turns it into an array and pads it with nulls up to index 2, whose pool index is the answer.
size_t JSHandle::NodeForWrite() {
  if (!doc_) {
    KVLOG(Log::LEVEL_WARN, L"[json] write through a handle without a document");
    return kNoNode;
  }
  // WriteNode() and CopyInto() recurse once per level, so the depth a path can create is bounded
  // here.
  if (path_.size() > kMaxDepth) {
    KVLOG(Log::LEVEL_WARN, L"[json] write refused: path deeper than " + std::to_wstring(kMaxDepth));
    return kNoNode;
  }
  JSDoc& doc = *doc_;
  // Check the whole path first, so that a refused write changes nothing.
  size_t n = kRoot;
  for (const Step& s : path_) {
    if (n == kNoNode) break;  // the rest is created
    const JSNode& cur = doc.pool[n];
    if (s.is_index) {
      if (cur.type != JSNode::kNull && cur.type != JSNode::kArray) {
        KVLOG(Log::LEVEL_WARN, L"[json] write refused: an index into a value that is no array");
        return kNoNode;
      }
      size_t size = CountOf(cur);
      // The gap would be filled with nulls, so its length is capped: index 5 in an array of 3 has
      // a gap of 2. The first half of the test keeps the subtraction from wrapping.
      if (s.index >= size && s.index - size > kMaxIndexGap) {
        KVLOG(Log::LEVEL_WARN, L"[json] write refused: an index far past the end of an array");
        return kNoNode;
      }
      n = FindElement(cur, s.index);
    } else {
      if (cur.type != JSNode::kNull && cur.type != JSNode::kObject) {
        KVLOG(Log::LEVEL_WARN, L"[json] write refused: member \"" + kvutil::Utf8ToWide(s.key) +
                                   L"\" of a value that is no object");
        return kNoNode;
      }
      n = FindMember(doc, cur, s.key);
    }
  }
  try {
    n = kRoot;
    for (const Step& s : path_) {
      // A null takes the kind of container the step asks for; the first pass has made sure that
      // other types match.
      if (doc.pool[n].type == JSNode::kNull) {
        JSNode fresh;
        fresh.type = s.is_index ? JSNode::kArray : JSNode::kObject;
        AssignValue(doc, n, fresh);
      }
      if (s.is_index) {
        while (doc.pool[n].v.c.count <= s.index) AddChild(doc, n);
        // Read after the loop, since adding children may have moved the block.
        n = doc.pool[n].v.c.first + s.index;
      } else {
        size_t m = FindMember(doc, doc.pool[n], s.key);
        if (m == kNoNode) {
          uint32_t off = 0, len = 0;
          // Text before child: if the append throws, no nameless member is left behind.
          if (!AppendText(doc.text, s.key.data(), s.key.size(), &off, &len, true)) throw std::bad_alloc();
          m = AddChild(doc, n);
          doc.pool[m].key_off = off;
          doc.pool[m].key_len = len;
        }
        n = m;
      }
    }
  } catch (const std::exception&) {
    // Part of the path may already be built, so other handles must look again.
    ++doc.gen;
    KVLOG(Log::LEVEL_ERROR, L"[json] out of memory writing a value");
    return kNoNode;
  }
  ++doc.gen;  // blocks on the path may have moved
  node_ = n;
  gen_ = doc.gen;
  return n;
}

// True for a stored null as well; false when the path leads nowhere.
bool JSHandle::isValid() const { return Node() != nullptr; }
bool JSHandle::isNull() const {
  const JSNode* n = Node();
  return n && n->type == JSNode::kNull;
}
bool JSHandle::isBool() const {
  const JSNode* n = Node();
  return n && n->type == JSNode::kBool;
}
bool JSHandle::isInt() const {
  const JSNode* n = Node();
  // An unsigned value counts whatever its size, so true doesn't promise that toInt64() can hold
  // it: above INT64_MAX that answers 0.
  return n && (n->type == JSNode::kInt || n->type == JSNode::kUInt);
}
bool JSHandle::isUInt() const {
  const JSNode* n = Node();
  return n && (n->type == JSNode::kUInt || (n->type == JSNode::kInt && n->v.i >= 0));
}
bool JSHandle::isDouble() const {
  const JSNode* n = Node();
  // Goes by how the value is stored: after setInt(3) it is a number but no double.
  return n && n->type == JSNode::kDouble;
}
bool JSHandle::isNumber() const {
  const JSNode* n = Node();
  return n && (n->type == JSNode::kInt || n->type == JSNode::kUInt || n->type == JSNode::kDouble);
}
bool JSHandle::isString() const {
  const JSNode* n = Node();
  return n && n->type == JSNode::kString;
}
bool JSHandle::isArray() const {
  const JSNode* n = Node();
  return n && n->type == JSNode::kArray;
}
bool JSHandle::isObject() const {
  const JSNode* n = Node();
  return n && n->type == JSNode::kObject;
}

size_t JSHandle::arraySize() const {
  const JSNode* n = Node();
  return (n && n->type == JSNode::kArray) ? n->v.c.count : 0;
}

std::vector<std::string> JSHandle::memberNames() const {
  std::vector<std::string> names;
  const JSNode* n = Node();
  if (!n || n->type != JSNode::kObject) return names;
  names.reserve(n->v.c.count);
  for (uint32_t k = 0; k < n->v.c.count; ++k) names.emplace_back(KeyOf(*doc_, doc_->pool[n->v.c.first + k]));
  return names;
}

bool JSHandle::hasMember(const std::string& key) const {
  const JSNode* n = Node();
  // A member whose value is null counts as present.
  return n && FindMember(*doc_, *n, key) != kNoNode;
}

// Fractions are cut toward zero (-2.9 gives -2). What doesn't fit, and strings, containers and
// missing values, give 0, so a 0 alone doesn't tell a stored zero from a failure.
long long JSHandle::toInt64() const {
  const JSNode* n = Node();
  if (!n) return 0;
  switch (n->type) {
    case JSNode::kBool: return n->v.b ? 1 : 0;
    case JSNode::kInt: return n->v.i;
    case JSNode::kUInt: return n->v.u <= static_cast<unsigned long long>(INT64_MAX) ? static_cast<long long>(n->v.u) : 0;
    case JSNode::kDouble:
      // Every double in [-2^63, 2^63) truncates to a representable value.
      return (n->v.d >= -9223372036854775808.0 && n->v.d < 9223372036854775808.0) ? static_cast<long long>(n->v.d) : 0;
    default: return 0;
  }
}

unsigned long long JSHandle::toUInt64() const {
  const JSNode* n = Node();
  if (!n) return 0;
  switch (n->type) {
    case JSNode::kBool: return n->v.b ? 1 : 0;
    case JSNode::kInt: return n->v.i >= 0 ? static_cast<unsigned long long>(n->v.i) : 0;
    case JSNode::kUInt: return n->v.u;
    case JSNode::kDouble:
      // Values between -1 and 0 truncate to 0 and are in range; the upper bound is 2^64, the first
      // double too large.
      return (n->v.d > -1.0 && n->v.d < 18446744073709551616.0) ? static_cast<unsigned long long>(n->v.d) : 0;
    default: return 0;
  }
}

// Like toUInt64(), but also reads a string of decimal digits. Signs, blanks, other characters and
// overflow give 0.
unsigned long long JSHandle::toUInt64Ex() const {
  const JSNode* n = Node();
  if (!n || n->type != JSNode::kString) return toUInt64();
  std::string_view s = StrOf(*doc_, *n);
  if (s.empty() || s.size() > 20) return 0;
  unsigned long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    unsigned digit = static_cast<unsigned>(c - '0');
    // Tests before multiplying, so v can't wrap. For 18446744073709551616 the last step has v =
    // 1844674407370955161 and digit 6, the bound is 1844674407370955160, and the answer is 0; with
    // a last digit of 5 the bound is 1844674407370955161 and the value passes.
    if (v > (UINT64_MAX - digit) / 10) return 0;
    v = v * 10 + digit;
  }
  return v;
}

int JSHandle::toInt() const {
  const JSNode* n = Node();
  if (!n) return 0;
  if (n->type == JSNode::kDouble) {
    // Bounds lie one past the int range because the fraction is cut: -2147483648.5 still gives
    // -2147483648.
    return (n->v.d > -2147483649.0 && n->v.d < 2147483648.0) ? static_cast<int>(n->v.d) : 0;
  }
  if (n->type == JSNode::kUInt) return n->v.u <= static_cast<unsigned long long>(INT32_MAX) ? static_cast<int>(n->v.u) : 0;
  long long v = toInt64();
  return (v >= INT32_MIN && v <= INT32_MAX) ? static_cast<int>(v) : 0;
}

unsigned int JSHandle::toUInt() const {
  const JSNode* n = Node();
  if (!n) return 0;
  if (n->type == JSNode::kDouble) {
    return (n->v.d > -1.0 && n->v.d < 4294967296.0) ? static_cast<unsigned int>(n->v.d) : 0;
  }
  unsigned long long v = toUInt64();
  return v <= UINT32_MAX ? static_cast<unsigned int>(v) : 0;
}

double JSHandle::toDouble() const {
  const JSNode* n = Node();
  if (!n) return 0;
  switch (n->type) {
    case JSNode::kBool: return n->v.b ? 1 : 0;
    case JSNode::kInt: return static_cast<double>(n->v.i);
    case JSNode::kUInt: return static_cast<double>(n->v.u);
    case JSNode::kDouble: return n->v.d;
    default: return 0;
  }
}

bool JSHandle::toBool() const {
  const JSNode* n = Node();
  if (!n) return false;
  switch (n->type) {
    case JSNode::kBool: return n->v.b;
    case JSNode::kInt: return n->v.i != 0;
    case JSNode::kUInt: return n->v.u != 0;
    case JSNode::kDouble: return n->v.d != 0;
    // Strings count as false, even "true".
    default: return false;
  }
}

std::string JSHandle::toString() const {
  const JSNode* n = Node();
  // Numbers and booleans aren't turned into text; use jsonWrite() for that.
  if (!n || n->type != JSNode::kString) return std::string();
  return std::string(StrOf(*doc_, *n));
}

std::wstring JSHandle::toStringW() const {
  const JSNode* n = Node();
  if (!n || n->type != JSNode::kString) return std::wstring();
  return kvutil::Utf8ToWide(doc_->text.data() + n->v.s.off, n->v.s.len);
}

namespace {

bool SetScalar(size_t idx, JSDoc& doc, const JSNode& value) {
  if (idx == kNone) return false;
  AssignValue(doc, idx, value);
  return true;
}

}  // namespace

bool JSHandle::setNull() {
  size_t idx = NodeForWrite();
  return SetScalar(idx, *doc_, JSNode());
}

bool JSHandle::setBool(bool value) {
  size_t idx = NodeForWrite();
  if (idx == kNoNode) return false;
  JSNode v;
  v.type = JSNode::kBool;
  v.v.b = value;
  return SetScalar(idx, *doc_, v);
}

bool JSHandle::setInt(long long value) {
  size_t idx = NodeForWrite();
  if (idx == kNoNode) return false;
  JSNode v;
  v.type = JSNode::kInt;
  v.v.i = value;
  return SetScalar(idx, *doc_, v);
}

bool JSHandle::setUInt(unsigned long long value) {
  size_t idx = NodeForWrite();
  if (idx == kNoNode) return false;
  JSNode v;
  v.type = JSNode::kUInt;
  v.v.u = value;
  return SetScalar(idx, *doc_, v);
}

bool JSHandle::setDouble(double value) {
  size_t idx = NodeForWrite();
  if (idx == kNoNode) return false;
  JSNode v;
  // NaN and infinity are stored as null, and the call still answers true if the path could be
  // written.
  if (std::isfinite(value)) {
    v.type = JSNode::kDouble;
    v.v.d = value;
  }
  return SetScalar(idx, *doc_, v);
}

bool JSHandle::setString(const std::string& utf8) {
  // The node is found before the text is stored; idx stays good because AppendText() leaves the
  // pool alone. If storing fails, an existing value stays and a newly made node stays null.
  size_t idx = NodeForWrite();
  if (idx == kNoNode) return false;
  JSNode v;
  v.type = JSNode::kString;
  try {
    if (!AppendText(doc_->text, utf8.data(), utf8.size(), &v.v.s.off, &v.v.s.len, true)) return false;
  } catch (const std::exception&) {
    KVLOG(Log::LEVEL_ERROR, L"[json] out of memory writing a string");
    return false;
  }
  return SetScalar(idx, *doc_, v);
}

bool JSHandle::setString(const char* utf8) { return setString(std::string(utf8 ? utf8 : "")); }

bool JSHandle::setStringW(const std::wstring& text) { return setString(kvutil::WideToUtf8(text)); }

bool JSHandle::setEmptyArray() {
  size_t idx = NodeForWrite();
  if (idx == kNoNode) return false;
  JSNode v;
  v.type = JSNode::kArray;
  return SetScalar(idx, *doc_, v);
}

bool JSHandle::setEmptyObject() {
  size_t idx = NodeForWrite();
  if (idx == kNoNode) return false;
  JSNode v;
  v.type = JSNode::kObject;
  return SetScalar(idx, *doc_, v);
}

bool JSHandle::setValue(const JSHandle& source) {
  if (!doc_) return NodeForWrite() != kNoNode;
  const JSNode* src = source.Node();
  JSNode copy;
  try {
    // Copied before the path is built, so a value may be stored inside itself: a["x"].setValue(a)
    // takes a as it was before the call, and no cycle arises. A source that leads nowhere stores
    // null.
    if (src) copy = CopyInto(*doc_, *source.doc_, source.node_);
  } catch (const std::exception&) {
    ++doc_->gen;
    KVLOG(Log::LEVEL_ERROR, L"[json] out of memory copying a value");
    return false;
  }
  size_t idx = NodeForWrite();
  return SetScalar(idx, *doc_, copy);
}

JSHandle JSHandle::append() {
  // Checked before NodeForWrite(), which would accept the path whatever type the value at its end
  // has.
  if (const JSNode* n = Node()) {
    if (n->type != JSNode::kNull && n->type != JSNode::kArray) {
      KVLOG(Log::LEVEL_WARN, L"[json] append refused: the value is no array");
      return JSHandle();
    }
  }
  size_t idx = NodeForWrite();
  if (idx == kNoNode) return JSHandle();
  JSDoc& doc = *doc_;
  if (doc.pool[idx].type == JSNode::kNull) {
    JSNode arr;
    arr.type = JSNode::kArray;
    AssignValue(doc, idx, arr);
  }
  try {
    AddChild(doc, idx);
  } catch (const std::exception&) {
    ++doc.gen;
    KVLOG(Log::LEVEL_ERROR, L"[json] out of memory appending to an array");
    return JSHandle();
  }
  ++doc.gen;
  // The new element is the last one; its handle holds a null to be set.
  return (*this)[static_cast<size_t>(doc.pool[idx].v.c.count - 1)];
}

bool JSHandle::removeMember(const std::string& key) {
  const JSNode* n = Node();
  if (!n || FindMember(*doc_, *n, key) == kNoNode) return false;
  JSDoc& doc = *doc_;
  size_t idx = node_;
  JSNode obj = doc.pool[idx];
  size_t hit = FindMember(doc, obj, key);
  // Closes the gap and keeps the order: with members at 5, 6 and 7, removing the one at 5 moves 6
  // to 5 and 7 to 6. The block keeps its room, so slot 7 is free for the next member.
  for (size_t k = hit; k + 1 < obj.v.c.first + obj.v.c.count; ++k) doc.pool[k] = doc.pool[k + 1];
  --obj.v.c.count;
  doc.pool[idx] = obj;
  // Later members have new indices now, so cached ones must be looked up again.
  ++doc.gen;
  return true;
}

std::string JSHandle::jsonWrite() const {
  const JSNode* n = Node();
  // A path that leads nowhere reads as null; an empty string means that memory ran out.
  if (!n) return "null";
  std::string out;
  try {
    WriteNode(*doc_, *n, out);
  } catch (const std::exception&) {
    KVLOG(Log::LEVEL_ERROR, L"[json] out of memory writing a document");
    return std::string();
  }
  return out;
}

std::wstring JSHandle::jsonWriteW() const { return kvutil::Utf8ToWide(jsonWrite()); }

// ---------------------------------------------------------------- JSObject

JSObject::JSObject() : JSHandle(std::make_shared<JSDoc>()) {}

// Builds a document of its own first, so the two objects share nothing.
JSObject::JSObject(const JSObject& other) : JSObject() { *this = other; }

JSObject& JSObject::operator=(const JSObject& other) {
  if (this == &other) return *this;
  // A compact copy: only what other's root reaches.
  JSDoc fresh;
  try {
    fresh.pool[kRoot] = CopyInto(fresh, *other.doc_, kRoot);
  } catch (const std::exception&) {
    KVLOG(Log::LEVEL_ERROR, L"[json] out of memory copying a document");
    // Running out of memory leaves this object empty, not with its old content.
    fresh = JSDoc();
  }
  Reset(*doc_, std::move(fresh));
  return *this;
}

JSObject::~JSObject() = default;

// Handles into the old content aren't cut off: the raised generation makes them look up their path
// in the fresh document.
void JSObject::clear() { Reset(*doc_, JSDoc()); }

bool JSObject::jsonParse(const char* utf8, size_t size) {
  // Cleared first, so a failed parse doesn't leave the previous content.
  clear();
  // Text holding a NUL fails wherever the NUL stands, a terminator included
  // (a caller with a NUL-terminated frame passes its length without it).
  if (!utf8 || size == 0) {
    KVLOG(Log::LEVEL_WARN, L"[json] parse failed: empty text");
    return false;
  }
  // The reader takes a NUL as the end of its input and could accept text cut short by one.
  if (std::memchr(utf8, '\0', size)) {
    KVLOG(Log::LEVEL_WARN, L"[json] parse failed: a NUL byte inside the text");
    return false;
  }
  try {
    // Parsed on the side and moved in after full success, so handles don't see half a tree.
    JSDoc parsed;
    parsed.text.assign(utf8, size);  // NUL-terminated, as the in-place reader wants it
    size_t start = 0;
    if (size >= 3 && std::memcmp(utf8, "\xEF\xBB\xBF", 3) == 0) start = 3;  // a byte-order mark
    kvjson::TreeBuilder tree(&parsed, size);
    ReaderEvents events(&tree);
    rapidjson::Reader reader;
    rapidjson::InsituStringStream in(&parsed.text[start]);
    rapidjson::ParseResult result = reader.Parse<kParseFlags>(in, events);
    if (result && tree.Finish()) {
      Reset(*doc_, std::move(parsed));
      return true;
    }
    const std::wstring where = L" at byte " + std::to_wstring(start + result.Offset()) + L" of " + std::to_wstring(size);
    if (tree.too_deep()) {
      KVLOG(Log::LEVEL_WARN, L"[json] parse refused: nested deeper than " + std::to_wstring(kMaxDepth) + L" levels");
    } else if (events.bad_utf8()) {
      KVLOG(Log::LEVEL_WARN, L"[json] parse failed" + where + L": a string that is not valid UTF-8");
    } else {
      // Position and reason only: the text may carry credentials.
      KVLOG(Log::LEVEL_WARN, L"[json] parse failed" + where + L": " +
                                 kvutil::Utf8ToWide(rapidjson::GetParseError_En(result.Code())));
    }
  } catch (const std::exception&) {
    KVLOG(Log::LEVEL_ERROR, L"[json] parse failed: out of memory for " + std::to_wstring(size) + L" bytes");
  }
  clear();
  return false;
}

bool JSObject::jsonParse(const std::string& utf8) { return jsonParse(utf8.data(), utf8.size()); }

bool JSObject::jsonParse(const std::wstring& text) {
  std::string utf8 = kvutil::WideToUtf8(text);
  return jsonParse(utf8.data(), utf8.size());
}
