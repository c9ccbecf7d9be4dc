// Message boxes for programs without a window layer: "caption: text" on
// standard error, answered at once.
#include <cstdio>

#include "platform/platform.h"
#include "platform/posix_text.h"

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT) {
    std::fprintf(stderr, "%s: %s\n", Utf8FromWide(caption ? caption : L"").c_str(),
                 Utf8FromWide(text ? text : L"").c_str());
    return IDOK;
}
