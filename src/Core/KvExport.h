#pragma once
// Export macro of Korvane.dll.
#ifdef KORVANE_EXPORTS
#define KV_EXPORT __declspec(dllexport)
#else
#define KV_EXPORT __declspec(dllimport)
#endif
