// ZeVeruvudaru.exe, the stand-in resource downloader. The hall starts it once
// per run with the ids of the resources to pre-load and an idle limit:
//
//   " --id=<id> --id=<id> ... --maxidle=<ms>"
//
// (the command line begins with a blank and does not hold the program's
// name). The real downloader fetches the resources in the background; this
// one only records what it received, so tests can check it with a real
// process: when KV_SIDE_LOG names a file, one line
// "ZeVeruvudaru<TAB><command line>" is appended to it (UTF-8), then it exits
// with 0.
#include "SideLog.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  kvside::RecordCommandLine("ZeVeruvudaru");
  return 0;
}
