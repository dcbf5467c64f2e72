#pragma once
// What tells the two side-program packages apart: the game toolbar's and
// the key-macro tool's. Everything else of their update is shared
// (HoverdeckXml, HoverdeckConfigXml, SidePackageUpdater).
struct SidePackageSpec {
  const wchar_t* remote_file;      // in the configuration folder
  const wchar_t* fallback_layout;  // resource-pack "layout" used when that file is missing
  const wchar_t* element;          // package element under root/file
  int sdk_version;                 // the program's interface version
  const wchar_t* local_file;       // local record, in the application-data folder
  const wchar_t* install_folder;   // under the application-data folder, before the version
  const char* finish_event;        // completion event ("success" 1 or 0)
  const wchar_t* tag;              // log tag
  bool log_rule;                   // the toolbar logs the update rule's steps
};

inline constexpr SidePackageSpec kHoverdeckPackage = {
    L"hoverdeck.xml", L"hoverdeck",         L"item", 3, L"hoverdeckconfig.xml", L"hoverdeck\\",
    "GSEVT_HOVERDECK_DOWNLOAD_FINISH", L"[hoverdeck]", true};

inline constexpr SidePackageSpec kKeyToolPackage = {
    L"keytool.xml", L"keytool",           L"item2", 4, L"keytoolconfig.xml", L"KeyTool\\",
    "GSEVT_KEYTOOL_DOWNLOAD_FINISH", L"[keytool]", false};
