#pragma once
#include <windows.h>

#include <string>

#include "DMXmlNode.h"
#include "DmMainDef.h"
#include "pugixml.hpp"

namespace DM {

// An XML document in memory (pugixml, wide characters).
//
// Loading replaces the previous content. A document that does not parse
// leaves the document empty, logs one line (file name, reason and offset;
// never the content) and answers false. Bytes are read as UTF-8 unless they
// start with a UTF-16 or UTF-32 byte-order mark. No DTD or external entity is
// ever processed.
//
// Thread rules: one thread at a time; nodes are valid while the document
// lives and is not reloaded.
class DM_EXPORT DMXmlDocHandle {
 public:
  DMXmlDocHandle();
  virtual ~DMXmlDocHandle();
  DMXmlDocHandle(const DMXmlDocHandle&) = delete;
  DMXmlDocHandle& operator=(const DMXmlDocHandle&) = delete;

  bool LoadFromFile(LPCWSTR path);
  bool LoadFromBuffer(const void* buf, size_t size);
  bool LoadFromString(LPCWSTR text);

  // The document element, or the first top-level element with that name
  // (without regard to case); invalid when there is none.
  DMXmlNode Root(LPCWSTR name = nullptr) const;
  // Whether the document has an element at all.
  bool IsValid() const { return Root().IsValid(); }
  // Appends a new top-level element (building a document from scratch).
  DMXmlNode InsertRootNode(LPCWSTR name);
  void Reset();

  // The whole document as XML text.
  bool GetXmlContent(std::wstring& out) const;
  // Writes the document as UTF-8 through a temporary file that then replaces
  // path, so a failed write never leaves a half-written file behind.
  bool SaveToFile(LPCWSTR path) const;

  // Why the last load failed ("" after a successful one).
  const std::wstring& GetLastError() const { return m_lastError; }

 private:
  bool Finish(const pugi::xml_parse_result& result, LPCWSTR source);

  pugi::xml_document m_doc;
  std::wstring m_lastError;
};

// The document type the framework hands out (DMApp::InitDMXmlDocument).
class DM_EXPORT DMXmlDocument : public DMXmlDocHandle {
 public:
  DMXmlDocument();
  ~DMXmlDocument() override;
};

}  // namespace DM
