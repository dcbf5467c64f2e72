#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "DmMainDef.h"
#include "pugixml.hpp"

namespace DM {

// One attribute of an element. A default-constructed or past-the-end
// attribute is invalid; its name and value then read as "".
class DM_EXPORT DMXmlAttribute {
 public:
  DMXmlAttribute() = default;
  explicit DMXmlAttribute(const pugi::xml_attribute& attr) : m_attr(attr) {}

  bool IsValid() const { return !m_attr.empty(); }
  LPCWSTR GetName() const { return m_attr.name(); }
  LPCWSTR GetValue() const { return m_attr.value(); }
  DMXmlAttribute NextAttribute() const { return DMXmlAttribute(m_attr.next_attribute()); }

 private:
  pugi::xml_attribute m_attr;
};

// A handle to one element of a DMXmlDocument (a thin, copyable view: it is
// valid while the document lives and the element is not removed).
//
// Element names given to FirstChild, NextSibling and DMXmlDocHandle::Root
// match without regard to case ("Root" finds "root"), and only elements count
// as children (text, comments and declarations are skipped). Attribute names
// match exactly first, then without regard to case.
//
// Thread rules: a document and its nodes are used by one thread at a time.
class DM_EXPORT DMXmlNode {
 public:
  DMXmlNode() = default;
  explicit DMXmlNode(const pugi::xml_node& node) : m_node(node) {}

  // True for an element (not for an empty handle or a text node).
  bool IsValid() const;
  LPCWSTR GetName() const;
  // The element's own text (its first text or CDATA child), "" when none.
  LPCWSTR GetValue() const;

  // The first child element, or the first one with that name; invalid when
  // there is none.
  DMXmlNode FirstChild(LPCWSTR name = nullptr) const;
  // The next sibling element, or the next one with that name.
  DMXmlNode NextSibling(LPCWSTR name = nullptr) const;
  DMXmlNode PrevSibling(LPCWSTR name = nullptr) const;
  DMXmlNode Parent() const;

  // The attribute's value; null when the attribute is absent.
  LPCWSTR Attribute(LPCWSTR name) const;
  // The attribute as a number: def when absent or empty, 0 when it is not a
  // number ("0x" starts hexadecimal digits; values out of range are clamped).
  int AttributeInt(LPCWSTR name, int def = 0) const;
  int64_t AttributeInt64(LPCWSTR name, int64_t def = 0) const;
  bool HasAttribute(LPCWSTR name) const { return Attribute(name) != nullptr; }
  DMXmlAttribute FirstAttribute() const;

  // Writers. All of them fail (false or an invalid node) on an invalid node.
  bool SetAttribute(LPCWSTR name, LPCWSTR value);
  bool SetAttributeInt(LPCWSTR name, int value);
  bool SetAttributeInt64(LPCWSTR name, int64_t value);
  bool RemoveAttribute(LPCWSTR name);
  bool SetValue(LPCWSTR text);
  // Appends a new child element.
  DMXmlNode InsertChildNode(LPCWSTR name);
  // Appends a deep copy of src (which may belong to another document).
  DMXmlNode InsertCopyChildNode(const DMXmlNode& src);
  bool RemoveChildNode(const DMXmlNode& child);

  // The element with its attributes and children as XML text.
  bool GetXmlContent(std::wstring& out) const;

  // The underlying pugixml node, for code that needs more than this view.
  pugi::xml_node GetPugiNode() const { return m_node; }

  bool operator==(const DMXmlNode& other) const { return m_node == other.m_node; }
  bool operator!=(const DMXmlNode& other) const { return m_node != other.m_node; }

 private:
  pugi::xml_attribute FindAttribute(LPCWSTR name) const;

  pugi::xml_node m_node;
};

}  // namespace DM
