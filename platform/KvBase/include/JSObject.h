#pragma once
// JSON documents: JSObject owns one, JSHandle refers to a value inside it.
//
// Reading. A handle reached by key or index may name a value that does not
// exist; isValid() tells. Every accessor answers for a missing or mistyped
// value: 0, false or an empty text, never an exception. The readers convert
// only between kinds that mean the same thing:
//   - toInt, toUInt, toInt64, toUInt64, toDouble: integers and floating-point
//     numbers (truncated towards zero) and booleans (1/0). A number outside
//     the result's range reads as 0, never as a wrapped value.
//   - toUInt64Ex: as toUInt64, and also a string of decimal digits ("123"),
//     the form services use for numbers beyond 2^53.
//   - toBool: booleans, and numbers (not 0 is true).
//   - toString (UTF-8), toStringW: strings only.
//   - isInt: an integer as written (no fraction, no exponent) that fits in
//     64 bits; isUInt: such an integer that is not negative; isDouble: any
//     other number (and integers too big for 64 bits).
// Object members keep the order of the text; of a member name that occurs
// twice the later value wins, at the place of the first.
//
// Writing. The set... calls of a handle create what its path names: a null
// or missing value on the way becomes an object (for a key) or an array (for
// an index), an array grows with nulls up to an index. A path through a value
// of another kind is refused (false, log line). jsonWrite gives compact UTF-8
// text, members in the order they were first set; the empty document writes
// "null".
//
// Limits. Text nested deeper than kMaxDepth levels is refused by jsonParse, a
// path longer than that by the writers, and an index more than kMaxIndexGap
// past the end of an array by the writers.
//
// Threads. A document has no lock: a JSObject and the handles into it are used
// by one thread at a time. Different documents are independent.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "KvBaseDef.h"

struct JSDoc;   // the document: value tree and text storage (private)
struct JSNode;  // one value (private)

class KVBASE_API JSHandle {
 public:
  static constexpr size_t kMaxDepth = 512;
  static constexpr size_t kMaxIndexGap = 100000;

  // A handle that names nothing (isValid() is false, writes fail).
  JSHandle();
  ~JSHandle();
  JSHandle(const JSHandle& other);
  JSHandle& operator=(const JSHandle& other);  // rebinds; it never writes

  // The member key of an object, or the element index of an array.
  JSHandle operator[](const char* key) const;
  JSHandle operator[](const std::string& key) const;
  JSHandle operator[](int index) const;
  JSHandle operator[](size_t index) const;

  bool isValid() const;  // the value exists
  bool isNull() const;   // the value exists and is null
  bool isBool() const;
  bool isInt() const;
  bool isUInt() const;
  bool isDouble() const;
  bool isNumber() const;
  bool isString() const;
  bool isArray() const;
  bool isObject() const;

  // Elements of an array; 0 for anything else.
  size_t arraySize() const;
  // Member names of an object (UTF-8) in document order; empty otherwise.
  std::vector<std::string> memberNames() const;
  bool hasMember(const std::string& key) const;

  int toInt() const;
  unsigned int toUInt() const;
  long long toInt64() const;
  unsigned long long toUInt64() const;
  unsigned long long toUInt64Ex() const;
  double toDouble() const;
  bool toBool() const;
  std::string toString() const;    // UTF-8
  std::wstring toStringW() const;  // UTF-16

  // Writers; false (with a log line) when the path can't hold a value.
  bool setNull();
  bool setBool(bool value);
  bool setInt(long long value);
  bool setUInt(unsigned long long value);
  bool setDouble(double value);  // NaN and infinities are written as null
  bool setString(const std::string& utf8);  // invalid UTF-8 is written as U+FFFD
  bool setString(const char* utf8);
  bool setStringW(const std::wstring& text);
  bool setEmptyArray();
  bool setEmptyObject();
  // A deep copy of source's value (from any document, this one included); a
  // missing source sets null.
  bool setValue(const JSHandle& source);
  // Appends a null element to this array (made an array when null or
  // missing) and answers a handle to it; an invalid handle when refused.
  JSHandle append();
  // Removes a member of this object; false when there was none.
  bool removeMember(const std::string& key);

  // Compact JSON text of this value; "null" when it does not exist.
  std::string jsonWrite() const;
  std::wstring jsonWriteW() const;

 protected:
  struct Step {
    std::string key;
    size_t index = 0;
    bool is_index = false;
  };

  static constexpr size_t kNoNode = static_cast<size_t>(-1);

  explicit JSHandle(std::shared_ptr<JSDoc> doc);
  JSHandle Child(Step step) const;
  const JSNode* Node() const;  // nullptr when missing; valid until the next write
  size_t NodeForWrite();       // creates the path; kNoNode when refused

  std::shared_ptr<JSDoc> doc_;
  std::vector<Step> path_;
  mutable size_t node_ = kNoNode;  // the node's index, valid while gen_ matches the document's
  mutable unsigned long gen_ = 0;
};

class KVBASE_API JSObject : public JSHandle {
 public:
  JSObject();  // an empty (null) document
  JSObject(const JSObject& other);  // deep copy
  JSObject& operator=(const JSObject& other);
  ~JSObject();

  // Replaces the document with the parsed text (UTF-8; a UTF-8 byte-order
  // mark is skipped). False, with the document left null and a log line, when
  // the text is not one complete JSON value, holds a NUL byte anywhere (a
  // terminator included: pass the length of a NUL-terminated frame without
  // it), or is nested too deep. An object with a member name that occurs
  // many times parses in linear time.
  bool jsonParse(const std::string& utf8);
  bool jsonParse(const char* utf8, size_t size);
  bool jsonParse(const std::wstring& text);

  // Empties the document (null).
  void clear();
};
