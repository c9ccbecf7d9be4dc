// Test helper run inside Wine: finds a visible message box by its title,
// reports its text and its owner, and optionally presses its OK button.
//
//   boxreader.exe TITLE TIMEOUT_MS press|leave
//
// Prints three lines on standard output:
//   text=<the box's message, with \n and \\ escaped>
//   owner=none | owner=kestrane | owner=other:<class name>
//   kestrane=present | kestrane=absent
// "kestrane" means the one top-level window of class "Kestrane" (shown or
// not: X knows whether it is on the screen, this side does not). The text
// is not visible to X, so it is read here through the box's static control.
// Exit status: 0 found (and pressed), 1 no such box within the timeout,
// 2 wrong arguments.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

struct Search {
    const wchar_t* title;
    HWND found;
};

BOOL CALLBACK MatchBox(HWND window, LPARAM data) {
    Search* search = reinterpret_cast<Search*>(data);
    wchar_t className[64] = {0}, title[256] = {0};
    GetClassNameW(window, className, 64);
    GetWindowTextW(window, title, 256);
    if (IsWindowVisible(window) && std::wcscmp(className, L"#32770") == 0 &&
        std::wcscmp(title, search->title) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForBox(const wchar_t* title, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        Search search = {title, nullptr};
        EnumWindows(MatchBox, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        if (GetTickCount() - start > timeoutMs) return nullptr;
        Sleep(20);
    }
}

std::wstring TextOf(HWND window) {
    wchar_t text[1024] = {0};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        2000, &copied);
    return text;
}

// The message is the one static control that holds text (the icon's is empty).
BOOL CALLBACK MatchMessage(HWND child, LPARAM data) {
    wchar_t className[64] = {0};
    GetClassNameW(child, className, 64);
    if (_wcsicmp(className, L"Static") != 0) return TRUE;
    const std::wstring text = TextOf(child);
    if (text.empty()) return TRUE;
    *reinterpret_cast<std::wstring*>(data) = text;
    return FALSE;
}

std::string Escaped(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        if (c == L'\\') out += "\\\\";
        else if (c == L'\n') out += "\\n";
        else if (c == L'\r') out += "\\r";
        else if (c >= 0x20 && c < 0x7F) out += char(c);
        else {
            char code[16];
            std::snprintf(code, sizeof code, "\\u%04x", unsigned(c));
            out += code;
        }
    }
    return out;
}

std::string OwnerOf(HWND box, HWND viewer) {
    HWND owner = GetWindow(box, GW_OWNER);
    if (owner == nullptr) return "none";
    if (owner == viewer) return "kestrane";
    char className[64] = {0};
    GetClassNameA(owner, className, 64);
    return std::string("other:") + className;
}

}  // namespace

int main() {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args == nullptr || count != 4) {
        std::fputs("usage: boxreader.exe TITLE TIMEOUT_MS press|leave\n", stderr);
        return 2;
    }
    const bool press = std::wcscmp(args[3], L"press") == 0;
    HWND box = WaitForBox(args[1], DWORD(_wtoi(args[2])));
    if (box == nullptr) {
        std::printf("no box\n");
        return 1;
    }
    std::wstring text;
    EnumChildWindows(box, MatchMessage, reinterpret_cast<LPARAM>(&text));
    HWND viewer = FindWindowW(L"Kestrane", nullptr);
    std::printf("text=%s\n", Escaped(text).c_str());
    std::printf("owner=%s\n", OwnerOf(box, viewer).c_str());
    std::printf("kestrane=%s\n", viewer == nullptr ? "absent" : "present");
    std::fflush(stdout);
    if (press) PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return 0;
}
