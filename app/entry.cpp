// The process entry: the platform's GUI entry hands over to ViewerMain and
// the process ends with its result.
#include "app/viewer.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showState) {
    return ViewerMain(instance, nullptr, commandLine, showState);
}
