// The process entry of the command-line tools: the wide command line is
// split as on Windows (where main's 8-bit arguments would lose whatever the
// code page cannot hold) and handed to the tool's ToolMain.
#include <cstdio>

#include "platform/platform.h"

int main(int argc, char** argv) {
    HoldStandardStreams();
    PlatformRecordArguments(argc, argv);
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args == nullptr) {
        std::fputs("cannot read the command line\n", stderr);
        return 2;
    }
    const int status = ToolMain(count, args);
    LocalFree(args);
    return status;
}
