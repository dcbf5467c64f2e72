#pragma once
// Export macro of DmMain.dll. Code inside the DLL is built with DMMAIN_EXPORTS.
#ifdef DMMAIN_EXPORTS
#define DM_EXPORT __declspec(dllexport)
#else
#define DM_EXPORT __declspec(dllimport)
#endif
