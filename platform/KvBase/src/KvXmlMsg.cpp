/*
 * Holds one message as an XML tree whose root element carries the attributes and child elements.
 * Both loaders and Clear read the root name first and pass it to ResetTo, so clearing or refusing
 * a text leaves an empty element of the same name, not an empty document. The getters and setters
 * go through Root(), and the two output methods print that element alone. Wide and UTF-8 text take
 * separate paths in and out.
 */
#include "KvXmlMsg.h"

#include <cstring>
#include <cwchar>
#include <sstream>

#include "Log.h"

namespace {

// 16 MiB (16777216 bytes); a text of exactly this size still passes.
constexpr size_t kMaxTextBytes = 16u << 20;

class StringWriter : public pugi::xml_writer {
 public:
  // pugixml may hand over the output in several chunks, so each call appends.
  void write(const void* data, size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
  std::string out;
};

bool ValidName(const wchar_t* name) { return name != nullptr && *name != L'\0'; }

}  // namespace

KvXmlMsg::KvXmlMsg(const std::wstring& root_name) : doc_(new pugi::xml_document) {
  ResetTo(root_name);
}

KvXmlMsg::~KvXmlMsg() = default;

KvXmlMsg::KvXmlMsg(const KvXmlMsg& other) : doc_(new pugi::xml_document) {
  // Copies the whole tree, so later changes to one message don't show in the other.
  doc_->reset(*other.doc_);
}

KvXmlMsg& KvXmlMsg::operator=(const KvXmlMsg& other) {
  // reset() empties the target before copying, so self-assignment would wipe the message without
  // this test.
  if (this != &other) doc_->reset(*other.doc_);
  return *this;
}

void KvXmlMsg::ResetTo(const std::wstring& name) {
  doc_->reset();
  doc_->append_child(name.empty() ? L"root" : name.c_str());
}

// GetRootName returns a copy, which outlives the tree that ResetTo throws away.
void KvXmlMsg::Clear() { ResetTo(GetRootName()); }

bool KvXmlMsg::LoadFromUtf8(const std::string& text) {
  // Taken before parsing, because load_buffer discards the old tree even when the new text is bad.
  std::wstring name = GetRootName();
  if (text.size() > kMaxTextBytes) {
    KVLOG(Log::LEVEL_WARN, L"[xmlmsg] text of " + std::to_wstring(text.size()) + L" bytes refused");
    ResetTo(name);
    return false;
  }
  pugi::xml_parse_result r =
      doc_->load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_auto);
  if (!r || !doc_->document_element()) {
    KVLOG(Log::LEVEL_WARN, std::wstring(L"[xmlmsg] not an XML element: ") +
                               (r ? std::wstring(L"no element") : std::wstring(r.description(), r.description() + strlen(r.description()))) +
                               L" at offset " + std::to_wstring(r.offset));
    ResetTo(name);
    return false;
  }
  return true;
}

bool KvXmlMsg::LoadFromString(const std::wstring& text) {
  std::wstring name = GetRootName();
  // The limit counts bytes: with two-byte characters it allows 8388608 of them.
  if (text.size() * sizeof(wchar_t) > kMaxTextBytes) {
    KVLOG(Log::LEVEL_WARN, L"[xmlmsg] text of " + std::to_wstring(text.size()) + L" characters refused");
    ResetTo(name);
    return false;
  }
  pugi::xml_parse_result r = doc_->load_buffer(text.data(), text.size() * sizeof(wchar_t),
                                               pugi::parse_default, pugi::encoding_wchar);
  if (!r || !doc_->document_element()) {
    KVLOG(Log::LEVEL_WARN, L"[xmlmsg] not an XML element at offset " + std::to_wstring(r.offset));
    ResetTo(name);
    return false;
  }
  return true;
}

pugi::xml_node KvXmlMsg::Root() const { return doc_->document_element(); }

std::wstring KvXmlMsg::GetRootName() const {
  pugi::xml_node root = Root();
  return root ? std::wstring(root.name()) : std::wstring(L"root");
}

pugi::xml_node KvXmlMsg::FirstChild() const {
  for (pugi::xml_node n = Root().first_child(); n; n = n.next_sibling()) {
    // Text nodes and other non-elements are skipped; a null node means there is no child element.
    if (n.type() == pugi::node_element) return n;
  }
  return pugi::xml_node();
}

bool KvXmlMsg::SetAttribute(const wchar_t* name, const std::wstring& value) {
  if (!ValidName(name)) return false;
  pugi::xml_node root = Root();
  pugi::xml_attribute a = root.attribute(name);
  // An existing attribute is overwritten in place, so a name isn't added twice.
  if (!a) a = root.append_attribute(name);
  return a.set_value(value.c_str());
}

bool KvXmlMsg::SetAttributeInt(const wchar_t* name, int value) {
  return SetAttribute(name, std::to_wstring(value));
}

bool KvXmlMsg::SetAttributeInt64(const wchar_t* name, int64_t value) {
  return SetAttribute(name, std::to_wstring(static_cast<long long>(value)));
}

std::wstring KvXmlMsg::GetAttribute(const wchar_t* name, const std::wstring& def) const {
  if (!ValidName(name)) return def;
  pugi::xml_attribute a = Root().attribute(name);
  return a ? std::wstring(a.value()) : def;
}

int KvXmlMsg::GetAttributeInt(const wchar_t* name, int def) const {
  if (!ValidName(name)) return def;
  pugi::xml_attribute a = Root().attribute(name);
  if (!a) return def;
  // def stands in for a missing attribute only: "12" gives 12, but a present "abc" gives 0.
  return a.as_int(0);
}

bool KvXmlMsg::HasAttribute(const wchar_t* name) const {
  return ValidName(name) && Root().attribute(name);
}

pugi::xml_node KvXmlMsg::AppendChild(const wchar_t* name) {
  if (!ValidName(name)) return pugi::xml_node();
  return Root().append_child(name);
}

pugi::xml_node KvXmlMsg::AppendCopy(const pugi::xml_node& node) {
  if (!node) return pugi::xml_node();
  // A deep copy owned by this document; the source node may belong to another one.
  return Root().append_copy(node);
}

std::wstring KvXmlMsg::ToString() const {
  std::wostringstream out;
  // Raw format adds no indentation or line breaks, and printing the element leaves out any XML
  // declaration.
  Root().print(out, L"", pugi::format_raw);
  return out.str();
}

std::string KvXmlMsg::ToUtf8() const {
  StringWriter writer;
  Root().print(writer, L"", pugi::format_raw, pugi::encoding_utf8);
  return writer.out;
}
