#pragma once
// What the micro-client windows share: they are made from their layout
// under the main window, shown centred on it, and react to clicks by the
// sender's name (case ignored). UI thread only.
#include <windows.h>

#include <string>

#include "DMHWnd.h"
#include "DMSmartPtrT.h"

namespace mcwnd {

// Creates wnd, hidden, from the layout with the main window as owner and
// position and size 0. False (logged) when no window was made.
bool CreateOwned(DM::DMHWnd& wnd, const wchar_t* layout);
// A new T created as CreateOwned does; null when no window was made.
template <class T>
DM::DMSmartPtrT<T> MakeOwned(const wchar_t* layout) {
  DM::DMSmartPtrT<T> wnd;
  wnd.Attach(new T());
  if (!CreateOwned(*wnd, layout)) wnd.Release();
  return wnd;
}
// Sets a named child's text and redraws it; nothing when it is missing.
void SetText(DM::DMHWnd& wnd, const wchar_t* child, const std::wstring& text);
// Centres wnd on the main window and shows it in its current size.
void ShowCentred(DM::DMHWnd& wnd);
// A click (framework event 10000) of the control of that name.
bool IsClickOf(DM::DMEventArgs* evt, const wchar_t* name);

}  // namespace mcwnd
