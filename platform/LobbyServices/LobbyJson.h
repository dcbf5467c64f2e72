#pragma once
// JSON of the services: requests and data files are read as RapidJSON
// values, each reader answering its fallback for a missing member or one of
// another kind; answers are built as Json objects and written compactly.
#include <string>
#include <utility>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace lobby {

using JsonValue = rapidjson::Value;

inline const JsonValue& Get(const JsonValue& obj, const char* key) {
  static const JsonValue kNone;  // null
  if (!obj.IsObject()) return kNone;
  auto it = obj.FindMember(key);
  return it == obj.MemberEnd() ? kNone : it->value;
}
inline bool Has(const JsonValue& obj, const char* key) { return obj.IsObject() && obj.HasMember(key); }
inline std::string AsText(const JsonValue& v) {
  return v.IsString() ? std::string(v.GetString(), v.GetStringLength()) : std::string();
}
inline std::string Text(const JsonValue& obj, const char* key, const char* fallback = "") {
  const JsonValue& v = Get(obj, key);
  return v.IsString() ? AsText(v) : std::string(fallback);
}
inline long long Integer(const JsonValue& obj, const char* key, long long fallback = 0) {
  const JsonValue& v = Get(obj, key);
  return v.IsInt64() ? v.GetInt64() : fallback;
}
inline unsigned long long Unsigned(const JsonValue& obj, const char* key) {
  const JsonValue& v = Get(obj, key);
  return v.IsUint64() ? v.GetUint64() : 0;
}
inline bool Flag(const JsonValue& obj, const char* key) {
  const JsonValue& v = Get(obj, key);
  return v.IsBool() && v.GetBool();
}
// The elements of an array member; none for anything else.
inline const JsonValue& Items(const JsonValue& obj, const char* key) {
  static const JsonValue kEmpty(rapidjson::kArrayType);
  const JsonValue& v = Get(obj, key);
  return v.IsArray() ? v : kEmpty;
}
// Text holding a NUL is no JSON here, as in the hall's own reader.
inline bool ParseObject(const std::string& text, rapidjson::Document* doc) {
  if (text.find('\0') != std::string::npos) return false;
  doc->Parse(text.c_str());
  return !doc->HasParseError() && doc->IsObject();
}

// A JSON object or array of its own, written compactly by Dump.
class Json {
 public:
  static Json Object() { return Json(rapidjson::kObjectType); }
  static Json Array() { return Json(rapidjson::kArrayType); }
  Json(const Json& other) { doc_.CopyFrom(other.doc_, doc_.GetAllocator()); }
  Json& operator=(const Json& other) {
    if (this != &other) {
      rapidjson::Document copy;
      copy.CopyFrom(other.doc_, copy.GetAllocator());
      doc_.Swap(copy);
    }
    return *this;
  }

  // Sets a member, replacing one of the same name.
  Json& Set(const char* key, const std::string& text) {
    return Put(key, JsonValue(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), doc_.GetAllocator()));
  }
  Json& Set(const char* key, const char* text) { return Set(key, std::string(text)); }
  Json& Set(const char* key, long long n) { return Put(key, JsonValue(static_cast<int64_t>(n))); }
  Json& Set(const char* key, int n) { return Set(key, static_cast<long long>(n)); }
  Json& Set(const char* key, bool b) { return Put(key, JsonValue(b)); }
  Json& Set(const char* key, unsigned long long n) { return Put(key, JsonValue(static_cast<uint64_t>(n))); }
  Json& Set(const char* key, const Json& value) {
    JsonValue copy;
    copy.CopyFrom(value.doc_, doc_.GetAllocator());
    return Put(key, std::move(copy));
  }
  Json& Push(const std::string& text) {
    doc_.PushBack(JsonValue(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), doc_.GetAllocator()),
                  doc_.GetAllocator());
    return *this;
  }
  Json& Push(const Json& value) {
    JsonValue copy;
    copy.CopyFrom(value.doc_, doc_.GetAllocator());
    doc_.PushBack(copy, doc_.GetAllocator());
    return *this;
  }
  std::string Text(const char* key) const { return lobby::Text(doc_, key); }
  std::string Dump() const {
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    doc_.Accept(writer);
    return std::string(out.GetString(), out.GetSize());
  }

 private:
  explicit Json(rapidjson::Type type) {
    if (type == rapidjson::kArrayType) {
      doc_.SetArray();
    } else {
      doc_.SetObject();
    }
  }
  Json& Put(const char* key, JsonValue&& value) {
    auto it = doc_.FindMember(key);
    if (it != doc_.MemberEnd()) {
      it->value = value;
    } else {
      doc_.AddMember(JsonValue(key, doc_.GetAllocator()), value, doc_.GetAllocator());
    }
    return *this;
  }

  rapidjson::Document doc_;
};

}  // namespace lobby
