#pragma once
// An XML message: one document with one root element, built attribute by
// attribute or parsed from text, handed on as a pugixml element (the
// framework's DMXmlNode wraps it). The hall describes tabs and pages with
// it: a "Game" or "Page" element whose attributes keep the order they were
// set in, or a proxy's message whose first child is the page node.
//
// Not synchronised: one thread uses a message at a time. Nodes handed out
// stay valid until the message is cleared, reloaded or destroyed.
#include <cstdint>
#include <memory>
#include <string>

#include "KvBaseDef.h"
#include "pugixml.hpp"

class KVBASE_API KvXmlMsg {
 public:
  // An empty root element of that name ("root" when empty).
  explicit KvXmlMsg(const std::wstring& root_name = L"root");
  ~KvXmlMsg();
  // Copies are deep.
  KvXmlMsg(const KvXmlMsg& other);
  KvXmlMsg& operator=(const KvXmlMsg& other);

  // Replaces the content with the parsed text (UTF-8, or UTF-16); the
  // document element becomes the root. Text that is not well-formed XML,
  // has no element, or is over 16 MiB leaves an empty root of the old name
  // and answers false, with a log line.
  bool LoadFromUtf8(const std::string& text);
  bool LoadFromString(const std::wstring& text);
  // An empty root of the current name.
  void Clear();

  pugi::xml_node Root() const;
  std::wstring GetRootName() const;
  // The root's first child element (the page node of a proxy's message).
  pugi::xml_node FirstChild() const;

  // Root attributes. Setting an existing one replaces its value in place;
  // a new one goes last. Names must be non-empty.
  bool SetAttribute(const wchar_t* name, const std::wstring& value);
  bool SetAttributeInt(const wchar_t* name, int value);
  bool SetAttributeInt64(const wchar_t* name, int64_t value);
  std::wstring GetAttribute(const wchar_t* name, const std::wstring& def = std::wstring()) const;
  // def when absent; 0 when the value is not a number.
  int GetAttributeInt(const wchar_t* name, int def = 0) const;
  bool HasAttribute(const wchar_t* name) const;

  // Appends a new, empty child element of the root.
  pugi::xml_node AppendChild(const wchar_t* name);
  // Appends a deep copy of node (from any document) under the root.
  pugi::xml_node AppendCopy(const pugi::xml_node& node);

  // The root element as XML text, without declaration or indentation.
  std::wstring ToString() const;
  std::string ToUtf8() const;

 private:
  void ResetTo(const std::wstring& name);

  std::unique_ptr<pugi::xml_document> doc_;
};
