// Windows provides every call of platform/platform.h itself, but for the
// one below: its command line is the process's own, so there is nothing to
// record.
#include "platform/platform.h"

void PlatformRecordArguments(int, char**) {}
