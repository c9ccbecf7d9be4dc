// The one list of operating-system calls that Kestrane makes.
//
// On Windows these are Windows' own, from its headers. Everywhere else they
// are our small layer, declared below with the same names, argument order,
// constants and results, and implemented in platform/posix_*.cpp (files,
// heap, command line) and the window layer (platform/x11_*.cpp, over Xlib).
// The rest of the program uses no other operating-system call.
#pragma once

#include <string>

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
// The POSIX layer's code for a FIFO or device it refuses to read; Windows'
// own calls never set it, but the messages test for it on every system.
#define ERROR_NOT_REGULAR_FILE 0x20000001u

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
typedef char* LPSTR;
typedef uint8_t BYTE;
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
// FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, and
// FILE_FLAG_OPEN_REPARSE_POINT follows no link at the last step (O_NOFOLLOW):
// a link then opens as itself with access 0, and fails to open for reading.
// Access 0 asks only who a file is (O_PATH): no lock is taken, any kind of
// file opens and nothing blocks; FILE_SHARE_WRITE and FILE_SHARE_DELETE are
// accepted and mean nothing here.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u
#define CREATE_NEW 1u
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

// Who an open file is: the device and inode stand in for the volume serial
// number and the file index (the device folded into 32 bits as Linux's own
// encoding does), so two handles of one file give the same three numbers.
// Attributes as FindFirstFileW gives them; only these fields are kept.
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);

// Moves the file position; only QuadPart is kept, and only FILE_BEGIN.
union LARGE_INTEGER {
    int64_t QuadPart;
};
#define FILE_BEGIN 0u
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                      DWORD moveMethod);

// ---- Folders ------------------------------------------------------------------
// FindFirstFileW takes "FOLDER/*" only (a backslash is a byte of a name
// here), opens FOLDER without following a link at its last step, and lists
// its entries without "." and "..", as lstat sees them: a link of any kind is FILE_ATTRIBUTE_REPARSE_POINT
// alone; names that do not fit cFileName are left out. An empty folder fails
// with ERROR_FILE_NOT_FOUND, and the end of the list with
// ERROR_NO_MORE_FILES; any other error means that the folder, or an entry,
// could not be read (a folder without the right to search it, say).
// GetFileAttributesW does not follow a link either. CreateDirectoryW makes
// one folder; security must be null.
#define MAX_PATH 260
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    WCHAR cFileName[MAX_PATH];
};
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* found);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* found);
BOOL FindClose(HANDLE find);
DWORD GetFileAttributesW(LPCWSTR name);
BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security);

// ---- Replacing a file ------------------------------------------------------
// CREATE_NEW fails with ERROR_FILE_EXISTS when anything has the name, a link
// or a dangling link included; no link is followed. FlushFileBuffers is
// fsync. MoveFileExW is rename(): it needs MOVEFILE_REPLACE_EXISTING, and
// replaces a link named as the target rather than what it points to; a
// directory there makes it fail. Unlike Windows, a file that another process
// holds open is replaced all the same (that holder keeps reading the old
// content). MOVEFILE_WRITE_THROUGH adds an fsync of the target's folder,
// whose failure (file systems that cannot sync a folder) is not reported.
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_WRITE_THROUGH 0x00000008u
BOOL FlushFileBuffers(HANDLE file);
BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags);

// Why the last failed CreateFileW, ReadFile, WriteFile, GetFileSize,
// CloseHandle, FlushFileBuffers, MoveFileExW, CreateMutexW, FindFirstFileW, FindNextFileW,
// WriteStandardOutput or ReadStandardInputPart of this thread failed: the codes below, or ERROR_GEN_FAILURE for any other
// reason; the errno behind it is kept beside it for SystemErrorText.
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_GEN_FAILURE 31u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_NO_MORE_FILES 18u
#define ERROR_FILE_EXISTS 80u
#define ERROR_DISK_FULL 112u
// Not Windows' own (the bit of codes an application defines is set): a
// FIFO, device or socket that CreateFileW refuses to open for reading or
// writing here, since its reads could block; SystemErrorText names its kind.
#define ERROR_NOT_REGULAR_FILE 0x20000001u
DWORD GetLastError();
void SetLastError(DWORD error);

DWORD GetCurrentProcessId();
void Sleep(DWORD milliseconds);
DWORD GetTickCount();  // milliseconds of a steady clock, wrapping at 2^32

// The standard handles, for GetConsoleMode alone: it succeeds when the
// handle is a terminal (the mode it gives is 0).
#define STD_ERROR_HANDLE (DWORD(-12))
HANDLE GetStdHandle(DWORD which);
BOOL GetConsoleMode(HANDLE console, LPDWORD mode);

// ---- Named mutexes ----------------------------------------------------------
// Between processes, over advisory locks: the name is the path of an existing
// folder or file, and every process that names the same one shares the
// mutex ("." is the current directory). The handle owns it from a wait that
// returns WAIT_OBJECT_0 until ReleaseMutex, CloseHandle or the end of the
// process, whatever way it ends, so no owner is ever abandoned. Waits poll;
// initialOwner must be FALSE. Null when the name cannot be opened.
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define INFINITE 0xFFFFFFFFu
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCWSTR name);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);  // mutexes and threads
BOOL ReleaseMutex(HANDLE mutex);

// ---- Threads ------------------------------------------------------------------
// Over pthreads, at most 256 at once. Stack size and flags must be 0; the
// identifier may be null. A wait on a thread takes only INFINITE and joins
// it; CloseHandle gives the handle back (detaching a thread not waited on).
// GetSystemInfo fills only dwNumberOfProcessors (the processors online).
typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);
HANDLE CreateThread(LPSECURITY_ATTRIBUTES security, size_t stackSize,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD threadId);
struct SYSTEM_INFO {
    DWORD dwNumberOfProcessors;
};
void GetSystemInfo(SYSTEM_INFO* info);

// Locks between the threads of one process, over a pthread mutex held in
// the structure itself. Recursive, as on Windows: the thread that holds one
// may enter it again, and leaves it as often as it entered.
struct CRITICAL_SECTION {
    alignas(16) unsigned char opaque[64];
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

// ---- Heap -----------------------------------------------------------------
#define LMEM_FIXED 0x0000u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

HLOCAL LocalAlloc(UINT flags, size_t bytes);
HLOCAL LocalFree(HLOCAL memory);  // null on success

// ---- Message boxes --------------------------------------------------------
// The window layer opens a modal dialog (and also writes "caption: text" on
// standard error); programs without it write the line alone.
#define MB_OK 0x00000000u
#define IDOK 1

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// ---- Text ---------------------------------------------------------------------
// CP_UTF8 only, for messages on standard error; flags, default character and
// its flag must be 0 and null. Lengths and results count the terminator when
// wideCount is -1, as on Windows.
#define CP_UTF8 65001u
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR out,
                        int outBytes, LPCSTR defaultChar, BOOL* usedDefault);

// ---- Command line and process entry ----------------------------------------
// GetCommandLineW rebuilds a Windows command line from the arguments that
// PlatformRecordArguments was given, quoted so that CommandLineToArgvW gives
// back the same strings. Bytes that are not UTF-8 travel as U+DC80 to
// U+DCFF and turn back into the same bytes in file names.
LPWSTR GetCommandLineW();
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count);  // LocalFree the result
void PlatformRecordArguments(int argc, char** argv);

// The window layer's main() records the arguments and returns what the
// program's WinMain returns.
#define WINAPI
#define CALLBACK
typedef struct PlatformModule* HINSTANCE;
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showState);

// ---- Window layer ----------------------------------------------------------
// Over Xlib and the X Shape extension (platform/x11_*.cpp). One thread; the
// window procedure is entered from inside CreateWindowExW, SendMessageA,
// DefWindowProc and the modal loop of a message box, as on Windows.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef DWORD COLORREF;
typedef WORD ATOM;
typedef void* HGDIOBJ;  // a bitmap or a brush
typedef struct PlatformBitmap* HBITMAP;
typedef struct PlatformBrush* HBRUSH;
typedef struct PlatformCursor* HCURSOR;
typedef struct PlatformIcon* HICON;
typedef struct PlatformMenu* HMENU;
typedef struct PlatformDc* HDC;
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x, y;
};
struct RECT {
    LONG left, top, right, bottom;
};
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};
struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_PAINT 0x000Fu
#define WM_CLOSE 0x0010u
#define WM_NCHITTEST 0x0084u
#define WM_KEYDOWN 0x0100u
#define WM_RBUTTONUP 0x0205u

#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20

#define HTCLIENT 1
#define HTCAPTION 2

#define WS_VISIBLE 0x10000000u
#define WS_THICKFRAME 0x00040000u
#define WS_OVERLAPPEDWINDOW 0x00CF0000u
#define WS_EX_LAYERED 0x00080000u
#define GWL_STYLE (-16)
#define LWA_COLORKEY 0x00000001u

#define HWND_TOP (static_cast<HWND>(nullptr))
#define SWP_NOMOVE 0x0002u
#define SWP_NOOWNERZORDER 0x0200u

#define IMAGE_BITMAP 0u
#define LR_LOADFROMFILE 0x00000010u
#define COLOR_BTNFACE 15
#define IDC_ARROW (reinterpret_cast<LPCSTR>(uintptr_t{32512}))
#define SRCCOPY 0x00CC0020u

// Class and window. The non-client frame is a fixed 16 by 39 pixels: the X
// window is the client area, and outer sizes given to CreateWindowExW and
// SetWindowPos lose 16 and 39. Without an X display CreateWindowExW says why
// on standard error and returns null. A WS_EX_LAYERED window is mapped only
// once SetLayeredWindowAttributes has been called.
ATOM RegisterClassW(const WNDCLASSW* windowClass);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID parameter);
LONG GetWindowLongA(HWND window, int index);  // GWL_STYLE only
LONG SetWindowLongA(HWND window, int index, LONG value);
// The key's pixels are left out of the window's X Shape region after every
// paint: see-through without a compositor. LWA_COLORKEY only.
BOOL SetLayeredWindowAttributes(HWND window, COLORREF key, BYTE alpha, DWORD flags);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);  // IDC_ARROW only
HBRUSH GetSysColorBrush(int index);                    // COLOR_BTNFACE only

// Messages.
BOOL GetMessageA(MSG* message, HWND window, UINT first, UINT last);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Bitmaps and drawing. LoadImageW reads uncompressed bitmap files of 24, 8
// and 4 bits a pixel at their own size (width and height 0, LR_LOADFROMFILE);
// null for anything else. Paints draw into a back buffer that EndPaint shows
// whole.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC CreateCompatibleDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
int GetObjectA(HANDLE object, int size, LPVOID out);  // bitmaps: BITMAP at 32 bits a pixel
BOOL BitBlt(HDC target, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop);  // SRCCOPY from a memory context into a paint context
BOOL DeleteDC(HDC dc);

#endif

// ---- Command-line tools ------------------------------------------------------
// The tools' process entry (platform/tool_entry.cpp, one for both systems,
// over this list's calls) splits the wide command line with
// CommandLineToArgvW and calls the tool's ToolMain with it, entry 0 being
// the program; the process ends with its result. A command line that
// cannot be split ends the process with 2.
int ToolMain(int count, LPWSTR* args);
#ifdef _WIN32
// Does nothing: Windows keeps the process's command line itself.
void PlatformRecordArguments(int argc, char** argv);
#endif

// ---- Walking a folder tree without following links ---------------------------
// A folder handle comes from CreateFileW(path, GENERIC_READ, FILE_SHARE_READ,
// null, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
// null) or from OpenInFolder; `folderPath` is the path it was opened by.
//
// OpenInFolder opens the entry `name` of that folder, never through a link:
// with FILE_FLAG_BACKUP_SEMANTICS a folder (to walk), else a regular file
// for shared reading. Here it is openat() on the folder's own descriptor
// with O_NOFOLLOW, so a folder on the way that has been swapped for a link
// cannot lead it anywhere else. Windows has no such open: there it opens
// folderPath\name with FILE_FLAG_OPEN_REPARSE_POINT and refuses a reparse
// point or a file of the other kind; callers that must know the file is the
// one they listed compare GetFileInformationByHandle's numbers.
// INVALID_HANDLE_VALUE on failure, with GetLastError's reason.
HANDLE OpenInFolder(HANDLE folder, LPCWSTR folderPath, LPCWSTR name, DWORD flags);

// Lists an open folder as FindFirstFileW lists "folderPath/*" (here from
// the handle itself, on Windows by the path); FindNextFileW and FindClose
// go on from it.
HANDLE FindFirstInFolder(HANDLE folder, LPCWSTR folderPath, WIN32_FIND_DATAW* found);

// ---- Where the two systems differ for the programs ------------------------------
// Not calls of either system, but the few places where the programs must do
// a thing differently on each: platform/win32_program.cpp and
// platform/posix_program.cpp.

// Whether `c` ends the folder part of a path: '/' here; '/', '\\' and ':'
// (after a drive letter) on Windows.
bool IsPathSeparator(WCHAR c);

// Writes bytes to standard output, on Windows in binary mode (no "\r\n"
// for "\n"); false when that fails, with GetLastError's reason.
bool WriteStandardOutput(const void* data, size_t size);

// Whether standard output is a terminal, to which no program writes the
// bytes of a picture or texture.
bool StandardOutputIsTerminal();

// Reads the next bytes of standard input (binary mode on Windows) into
// buffer[0..room): their count, 0 at its end, -1 when reading fails, with
// GetLastError's reason.
ptrdiff_t ReadStandardInputPart(void* buffer, size_t room);

// Called first by the tools' entry: here a standard stream the process was
// started without (closed, as `>&-` leaves it) is held open on /dev/null
// the other way round, so that using it fails with EBADF, as a closed one
// does, and no file the program opens takes its place; nothing on Windows.
void HoldStandardStreams();

// Makes every write so far to the file system holding `folder` durable, in
// one call (syncfs), for a batch's --sync. Windows has that only through a
// volume handle, which takes an administrator: there it returns false and
// does nothing, and the batch flushes each output as it goes instead.
bool FlushFileSystemOf(LPCWSTR folder);
bool CanFlushFileSystem();

// GetFileInformationByHandle of what `name` names, without keeping it open
// (here one stat() call): the link itself when followLink is false. FALSE
// when it cannot be asked.
BOOL GetFileInformationOfName(LPCWSTR name, bool followLink, BY_HANDLE_FILE_INFORMATION* information);

// A new file without a name, in the folder `output` lies in, open for
// writing (O_TMPFILE): no one else can open it, and a process killed before
// it is named leaves nothing. INVALID_HANDLE_VALUE where the system or the
// file system has no such files (always on Windows); the named temporary
// file of convert/replace_file.cpp does the same work there.
HANDLE CreateUnnamedFileBeside(LPCWSTR output);
// Gives a file of CreateUnnamedFileBeside `name` in its folder, only where
// nothing has that name: ERROR_FILE_EXISTS when anything does, a link or a
// dangling link included, which is never followed. MOVEFILE_WRITE_THROUGH
// in `flags` flushes the folder afterwards, as MoveFileExW does.
BOOL LinkUnnamedFile(HANDLE file, LPCWSTR name, DWORD flags);

// The name of the host the program runs on, as the system gives it
// (gethostname, GetComputerNameA); empty when it cannot be had. Outside
// input to any path made from it.
std::string HostName();

// Removes from `folder` (a path ending in a separator, or empty for the
// current folder) each entry whose name begins with `start` (ASCII) and
// that `isLeft` then takes for a file left by a process, named in
// *process, that no longer runs: here kill(pid, 0) says
// ESRCH, on Windows OpenProcess finds no process or one that has ended.
// Any process of that number, even another program that has come to reuse
// it, keeps the file, as does any doubt. Only the user's own regular files
// are removed, never through a link: the folder is listed and the entry
// removed by the same descriptor (unlinkat), and on Windows a reparse point
// or a file of another owner is left. Failures are silent: nothing is
// removed that should not be, and a file left stays for a later run.
using LeftFileTest = bool (*)(LPCWSTR name, DWORD* process);
void RemoveFilesOfEndedProcesses(LPCWSTR folder, const char* start, LeftFileTest isLeft);

// The name of the mutex (CreateMutexW) that viewers started in the current
// directory share. Windows' mutex names may not hold a backslash nor run
// past MAX_PATH, so there it is "Local\\Kestrane-out.bmp-" and a hash of the
// folder's full path, its letters folded as the file system folds them
// (ASCII at least); here it is ".", the POSIX layer's mutex being a lock on
// that folder. False when it cannot be had within `room` characters.
bool OutputTurnName(WCHAR* name, size_t room);

// The system's own words for an error code of GetLastError, for messages
// "FILE: cannot be opened: WORDS": FormatMessageW's text on Windows without
// its closing full stop and new line (its language the user's, and Wine's
// texts not Windows'); here strerror's text of the errno the code came from
// when it is the thread's last error, else of the errno it stands for.
std::string SystemErrorText(DWORD error);
