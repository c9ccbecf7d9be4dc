// Between the POSIX layer's files and its folders: handles as descriptors,
// the one open that both CreateFileW and OpenInFolder make, and the
// attributes both FindFirstFileW and GetFileInformationByHandle give.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/platform.h"

// A handle is the descriptor plus one, so that null is never a valid file.
inline HANDLE HandleFromFd(int fd) { return reinterpret_cast<HANDLE>(intptr_t{fd} + 1); }
inline int FdFromHandle(HANDLE h) { return int(reinterpret_cast<intptr_t>(h) - 1); }

DWORD AttributesOf(const struct stat& st);
// The Windows error code that stands for an errno value.
DWORD ErrorFromErrno(int error);
// Sets the last error to that code, the errno kept beside it for
// SystemErrorText; returns FALSE, for the calls that fail with it.
BOOL FailWithErrno(int error);

// CreateFileW's open of `path` relative to the folder descriptor `at`
// (AT_FDCWD: the current directory); sets the last error on failure.
HANDLE OpenFileAt(int at, const std::string& path, DWORD access, DWORD shareMode,
                  DWORD disposition, DWORD flags);
