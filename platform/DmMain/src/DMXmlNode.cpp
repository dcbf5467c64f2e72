/*
 * Wraps a pugixml node so that callers can walk and edit a tree without testing each step. A
 * handle counts as valid only while it refers to an element; on any other handle the methods
 * return an empty node, an empty string, null, the given default or false. The handle does not own
 * the element, which lives in its document, so copies refer to the same element and edits through
 * one show in the others.
 */
#include "DMXmlNode.h"

#include <sstream>

#include "DMStringUtil.h"

namespace DM {

namespace {

// Shared filter of the child and sibling walks. Text and comment nodes are passed over, and an
// empty name accepts any element.
bool NameMatches(const pugi::xml_node& node, LPCWSTR name) {
  return node.type() == pugi::node_element &&
         (str::IsEmpty(name) || _wcsicmp(node.name(), name) == 0);
}

}  // namespace

bool DMXmlNode::IsValid() const { return m_node.type() == pugi::node_element; }

LPCWSTR DMXmlNode::GetName() const { return IsValid() ? m_node.name() : L""; }

// Gives the first text or CDATA child only: for <a>x<b/>y</a> it is "x". The pointer belongs to
// the tree and lasts no longer than that text.
LPCWSTR DMXmlNode::GetValue() const { return IsValid() ? m_node.text().get() : L""; }

DMXmlNode DMXmlNode::FirstChild(LPCWSTR name) const {
  if (!IsValid()) return DMXmlNode();
  for (pugi::xml_node n = m_node.first_child(); n; n = n.next_sibling()) {
    if (NameMatches(n, name)) return DMXmlNode(n);
  }
  return DMXmlNode();
}

DMXmlNode DMXmlNode::NextSibling(LPCWSTR name) const {
  if (!IsValid()) return DMXmlNode();
  for (pugi::xml_node n = m_node.next_sibling(); n; n = n.next_sibling()) {
    if (NameMatches(n, name)) return DMXmlNode(n);
  }
  return DMXmlNode();
}

DMXmlNode DMXmlNode::PrevSibling(LPCWSTR name) const {
  if (!IsValid()) return DMXmlNode();
  for (pugi::xml_node n = m_node.previous_sibling(); n; n = n.previous_sibling()) {
    if (NameMatches(n, name)) return DMXmlNode(n);
  }
  return DMXmlNode();
}

DMXmlNode DMXmlNode::Parent() const {
  if (!IsValid()) return DMXmlNode();
  pugi::xml_node p = m_node.parent();
  // The parent of a root element is the document node, which is no element, so climbing ends with
  // an empty node there.
  return p.type() == pugi::node_element ? DMXmlNode(p) : DMXmlNode();
}

pugi::xml_attribute DMXmlNode::FindAttribute(LPCWSTR name) const {
  if (!IsValid() || str::IsEmpty(name)) return pugi::xml_attribute();
  // The exact spelling wins over document order: with both ID and id present, asking for "id"
  // finds the second. Only without an exact match is case ignored.
  pugi::xml_attribute exact = m_node.attribute(name);
  if (exact) return exact;
  for (pugi::xml_attribute a = m_node.first_attribute(); a; a = a.next_attribute()) {
    if (_wcsicmp(a.name(), name) == 0) return a;
  }
  return pugi::xml_attribute();
}

// Null means the attribute is missing, while an attribute with an empty value gives "". Callers
// must test before using the pointer.
LPCWSTR DMXmlNode::Attribute(LPCWSTR name) const {
  pugi::xml_attribute a = FindAttribute(name);
  return a ? a.value() : nullptr;
}

// The default stands in for a missing attribute only; text that is no number, such as "abc", reads
// as 0.
int DMXmlNode::AttributeInt(LPCWSTR name, int def) const { return FindAttribute(name).as_int(def); }

int64_t DMXmlNode::AttributeInt64(LPCWSTR name, int64_t def) const {
  return FindAttribute(name).as_llong(def);
}

DMXmlAttribute DMXmlNode::FirstAttribute() const {
  return IsValid() ? DMXmlAttribute(m_node.first_attribute()) : DMXmlAttribute();
}

bool DMXmlNode::SetAttribute(LPCWSTR name, LPCWSTR value) {
  if (!IsValid() || str::IsEmpty(name)) return false;
  // An attribute that differs only in case is updated and keeps its spelling: setting "ID" on
  // id="1" changes id and adds no second attribute.
  pugi::xml_attribute a = FindAttribute(name);
  if (!a) a = m_node.append_attribute(name);
  return a && a.set_value(value ? value : L"");
}

bool DMXmlNode::SetAttributeInt(LPCWSTR name, int value) {
  return SetAttribute(name, std::to_wstring(value).c_str());
}

bool DMXmlNode::SetAttributeInt64(LPCWSTR name, int64_t value) {
  return SetAttribute(name, std::to_wstring(value).c_str());
}

// Removes one match per call, chosen as in FindAttribute.
bool DMXmlNode::RemoveAttribute(LPCWSTR name) {
  pugi::xml_attribute a = FindAttribute(name);
  return a && m_node.remove_attribute(a);
}

bool DMXmlNode::SetValue(LPCWSTR text) {
  if (!IsValid()) return false;
  // Replaces the first text child, or adds one when there is none; child elements stay.
  return m_node.text().set(text ? text : L"");
}

// Adds the element after the existing children, even when one of the same name is there.
DMXmlNode DMXmlNode::InsertChildNode(LPCWSTR name) {
  if (!IsValid() || str::IsEmpty(name)) return DMXmlNode();
  return DMXmlNode(m_node.append_child(name));
}

DMXmlNode DMXmlNode::InsertCopyChildNode(const DMXmlNode& src) {
  if (!IsValid() || !src.IsValid()) return DMXmlNode();
  // A node cannot hold a copy of one of its own ancestors: the copy would
  // never end.
  for (pugi::xml_node p = m_node; p; p = p.parent()) {
    // The walk starts at this node, so copying a node into itself is refused as well.
    if (p == src.m_node) return DMXmlNode();
  }
  return DMXmlNode(m_node.append_copy(src.m_node));
}

// Accepts direct children only. Afterwards the child handle and those to its descendants refer to
// freed nodes and must not be used.
bool DMXmlNode::RemoveChildNode(const DMXmlNode& child) {
  if (!IsValid() || !child.IsValid() || child.m_node.parent() != m_node) return false;
  return m_node.remove_child(child.m_node);
}

bool DMXmlNode::GetXmlContent(std::wstring& out) const {
  if (!IsValid()) return false;
  std::wostringstream stream;
  m_node.print(stream, L"\t", pugi::format_default);
  out = stream.str();
  return true;
}

}  // namespace DM
