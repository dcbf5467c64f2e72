#pragma once
// Export macro of KvBase.dll. Code inside the DLL is built with KVBASE_EXPORTS.
#ifdef KVBASE_EXPORTS
#define KVBASE_API __declspec(dllexport)
#else
#define KVBASE_API __declspec(dllimport)
#endif
