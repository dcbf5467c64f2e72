#pragma once
#include "DUIWindow.h"

// Compound controls that build their children from a layout resource of
// their own (type "layout") rather than from the node that names them.
//
// Adds the "skin" elements at the resource's root to the framework's skin
// pool, then creates wnd's children from the children of the root's first
// element that is not a skin (with the framework's own child creation, not
// wnd's override). False, with wnd left without children, when the resource
// does not load.
//
// UI thread only.
bool CreateChildrenFromLayoutRes(DM::DUIWindow* wnd, const wchar_t* layoutName);

// Builds child from a layout resource of its own inside parent: adds the
// resource root's "skin" elements to the skin pool, inserts child into
// parent and initialises it from the root's first element that is not a
// skin. False, with child not inserted, when the resource does not load.
//
// UI thread only.
bool LoadLayoutInto(const wchar_t* layoutName, DM::DUIWindow* parent, DM::DUIWindow* child);
