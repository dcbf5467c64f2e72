#pragma once
// Registration names of the framework control classes that the hall's custom
// controls derive from.
//
// The framework's window layer (DUIWindow and the standard controls) is not
// built yet. Until it is, the custom controls derive from DM::DMBase and
// answer these names as their base, so that both registries already see the
// class information they will keep. Once a framework class exists, the
// controls on it derive from it and answer its own GetClassName instead, and
// its line here goes.
namespace KvDUIBase {

inline constexpr const wchar_t* kWindow = L"window";
inline constexpr const wchar_t* kButton = L"button";
inline constexpr const wchar_t* kStatic = L"static";
inline constexpr const wchar_t* kEdit = L"edit";
inline constexpr const wchar_t* kScrollBase = L"scrollbase";
inline constexpr const wchar_t* kGif = L"gif";
inline constexpr const wchar_t* kHLayout = L"hlayout";
inline constexpr const wchar_t* kHotKeyCtrl = L"hotkey";
inline constexpr const wchar_t* kIE = L"ie";
inline constexpr const wchar_t* kListBoxEx = L"listboxex";

}  // namespace KvDUIBase
