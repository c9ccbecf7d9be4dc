// Between the POSIX layer's files and its threads: a handle of either kind
// reaches WaitForSingleObject and CloseHandle.
#pragma once

#include "platform/platform.h"

bool IsThreadHandle(HANDLE handle);
DWORD WaitForThread(HANDLE thread, DWORD milliseconds);
BOOL CloseThreadHandle(HANDLE thread);
