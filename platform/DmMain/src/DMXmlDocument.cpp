/*
 * Loads, builds and saves an XML tree held in a pugixml document. The three loaders reject empty
 * input themselves and send each parse result through Finish, which keeps the error text and the
 * tree in step. Root and InsertRootNode hand out DMXmlNode handles that point into this tree, so a
 * handle must not be used after a new load, a Reset or the end of the document.
 */
#include "DMXmlDocument.h"

#include <sstream>

#include "DMLogDispatch.h"
#include "DMStringUtil.h"

namespace DM {

DMXmlDocHandle::DMXmlDocHandle() {}
DMXmlDocHandle::~DMXmlDocHandle() {}

// pugixml may keep the part parsed before an error; the reset discards it, so a failed load leaves
// an empty document and not half a tree.
bool DMXmlDocHandle::Finish(const pugi::xml_parse_result& result, LPCWSTR source) {
  if (result) {
    m_lastError.clear();
    return true;
  }
  m_doc.reset();
  m_lastError = KVBASE::a2w(result.description(), KVBASE::kCodePageUtf8);
  DMLOG(4, L"[dmxml] %s does not parse: %s at offset %d", source, m_lastError.c_str(),
        static_cast<int>(result.offset));
  return false;
}

bool DMXmlDocHandle::LoadFromFile(LPCWSTR path) {
  if (str::IsEmpty(path)) {
    m_doc.reset();
    m_lastError = L"no file name";
    DMLOG(4, L"[dmxml] LoadFromFile without a file name");
    return false;
  }
  return Finish(m_doc.load_file(path, pugi::parse_default, pugi::encoding_auto), path);
}

bool DMXmlDocHandle::LoadFromBuffer(const void* buf, size_t size) {
  if (buf == nullptr || size == 0) {
    m_doc.reset();
    m_lastError = L"empty buffer";
    DMLOG(4, L"[dmxml] LoadFromBuffer with no bytes");
    return false;
  }
  return Finish(m_doc.load_buffer(buf, size, pugi::parse_default, pugi::encoding_auto), L"buffer");
}

bool DMXmlDocHandle::LoadFromString(LPCWSTR text) {
  if (str::IsEmpty(text)) {
    m_doc.reset();
    m_lastError = L"empty text";
    DMLOG(4, L"[dmxml] LoadFromString with no text");
    return false;
  }
  return Finish(m_doc.load_string(text), L"text");
}

DMXmlNode DMXmlDocHandle::Root(LPCWSTR name) const {
  // Only top-level elements are considered. Names compare without regard to case, and an empty
  // name takes the first element.
  for (pugi::xml_node n = m_doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    if (str::IsEmpty(name) || _wcsicmp(n.name(), name) == 0) return DMXmlNode(n);
  }
  return DMXmlNode();
}

// Appends without looking for an existing root; after a second call Root with no name still
// returns the first.
DMXmlNode DMXmlDocHandle::InsertRootNode(LPCWSTR name) {
  if (str::IsEmpty(name)) return DMXmlNode();
  return DMXmlNode(m_doc.append_child(name));
}

void DMXmlDocHandle::Reset() {
  m_doc.reset();
  m_lastError.clear();
}

// On false, out keeps its old content.
bool DMXmlDocHandle::GetXmlContent(std::wstring& out) const {
  if (!IsValid()) return false;
  std::wostringstream stream;
  m_doc.save(stream, L"\t", pugi::format_default);
  out = stream.str();
  return true;
}

// Writes to a side file first ("a.xml" goes through "a.xml.tmp") and then moves it over the
// target, so a failed write leaves the previous file in place.
bool DMXmlDocHandle::SaveToFile(LPCWSTR path) const {
  if (str::IsEmpty(path) || !IsValid()) return false;
  std::wstring temp = std::wstring(path) + L".tmp";
  if (!m_doc.save_file(temp.c_str(), L"\t", pugi::format_default, pugi::encoding_utf8)) {
    DeleteFileW(temp.c_str());
    DMLOG(4, L"[dmxml] cannot write %s", temp.c_str());
    return false;
  }
  if (!MoveFileExW(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Taken before the clean-up, since DeleteFileW can overwrite the last error.
    DWORD err = ::GetLastError();
    DeleteFileW(temp.c_str());
    DMLOG(4, L"[dmxml] cannot replace %s (error %u)", path, static_cast<unsigned>(err));
    return false;
  }
  return true;
}

DMXmlDocument::DMXmlDocument() {}
DMXmlDocument::~DMXmlDocument() {}

}  // namespace DM
