// QnLauncher.exe, the stand-in launcher. The hall starts it, with the hall's
// own command line, when it was started without "-uid" (the launcher would
// log the user in and start the hall again).
//
// Not built yet: the launcher's own work. It only records what it received:
// it appends "QnLauncher<TAB><command line>" to the side log (SideLog.h) and
// exits with 0.
#include "SideLog.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  kvside::RecordCommandLine("QnLauncher");
  return 0;
}
