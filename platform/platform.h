// The one list of operating-system calls that Kestrane makes.
//
// On Windows these are Windows' own, from its headers. Everywhere else they
// are our small layer, declared below with the same names, argument order,
// constants and results, and implemented in platform/posix_*.cpp (files,
// heap, command line) and the window layer. The rest of the program uses no
// other operating-system call.
#pragma once

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#else

#include <cstddef>
#include <cstdint>

typedef void* HANDLE;
typedef void* HLOCAL;
typedef uint32_t DWORD;
typedef DWORD* LPDWORD;
typedef int BOOL;
typedef unsigned int UINT;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef const char* LPCSTR;
typedef struct PlatformWindow* HWND;
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;
struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

typedef int32_t LONG;
typedef uint16_t WORD;

#define FALSE 0
#define TRUE 1

// ---- Bitmap records ---------------------------------------------------------
#define BI_RGB 0u

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

// ---- Files ----------------------------------------------------------------
// Regular files only: a directory, FIFO or device fails to open, so that no
// open can block. Sharing is kept with advisory locks between processes that
// use this layer: FILE_SHARE_READ readers share, a writer with sharing 0
// excludes everyone. Paths are converted to UTF-8 for open().
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(intptr_t{-1}))
#define INVALID_FILE_SIZE 0xFFFFFFFFu

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);
BOOL CloseHandle(HANDLE object);
BOOL DeleteFileW(LPCWSTR name);

// ---- Heap -----------------------------------------------------------------
#define LMEM_FIXED 0x0000u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

HLOCAL LocalAlloc(UINT flags, size_t bytes);
HLOCAL LocalFree(HLOCAL memory);  // null on success

// ---- Message boxes --------------------------------------------------------
#define MB_OK 0x00000000u
#define IDOK 1

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// ---- Command line and process entry ----------------------------------------
// GetCommandLineW rebuilds a Windows command line from the arguments that
// PlatformRecordArguments was given, quoted so that CommandLineToArgvW gives
// back the same strings. Bytes that are not UTF-8 travel as U+DC80 to
// U+DCFF and turn back into the same bytes in file names.
LPWSTR GetCommandLineW();
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count);  // LocalFree the result
void PlatformRecordArguments(int argc, char** argv);

#endif
