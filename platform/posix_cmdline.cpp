// The Windows command line, for the POSIX layer: GetCommandLineW joins the
// process's arguments with Windows' quoting, and CommandLineToArgvW splits
// by Windows' rules, so a path with blanks or quotes arrives whole.
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_text.h"

namespace {

std::wstring g_CommandLine;

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// A plain loop: find_first_of searches the set for every character, which
// a batch of thousands of names notices.
bool NeedsQuotes(const std::wstring& arg) {
    for (wchar_t c : arg)
        if (c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'"') return true;
    return false;
}

// Quotes one argument so that the splitter below gives it back unchanged.
void AppendQuoted(std::wstring& out, const std::wstring& arg) {
    if (!arg.empty() && !NeedsQuotes(arg)) {
        out += arg;
        return;
    }
    out += L'"';
    for (size_t i = 0;; ++i) {
        size_t slashes = 0;
        while (i < arg.size() && arg[i] == L'\\') ++i, ++slashes;
        if (i == arg.size()) {
            out.append(slashes * 2, L'\\');  // the closing quote must stay a quote
            break;
        }
        if (arg[i] == L'"') out.append(slashes * 2 + 1, L'\\');
        else out.append(slashes, L'\\');
        out += arg[i];
    }
    out += L'"';
}

// The program name is taken up to the next quote, without escapes.
const wchar_t* SplitProgramName(const wchar_t* s, std::wstring& name) {
    if (*s == L'"') {
        for (++s; *s && *s != L'"'; ++s) name += *s;
        if (*s) ++s;
    } else {
        for (; *s && !IsBlank(*s); ++s) name += *s;
    }
    return s;
}

// One argument after the program name: 2n backslashes before a quote give n
// and the quote toggles quoting; 2n + 1 give n and a literal quote.
const wchar_t* SplitArgument(const wchar_t* s, std::wstring& arg) {
    bool quoted = false;
    while (*s && (quoted || !IsBlank(*s))) {
        // Characters that stand for themselves go in as one run.
        const wchar_t* plain = s;
        while (*plain && *plain != L'\\' && *plain != L'"' && (quoted || !IsBlank(*plain))) ++plain;
        arg.append(s, size_t(plain - s));
        s = plain;
        if (!*s || (!quoted && IsBlank(*s))) break;
        size_t slashes = 0;
        while (*s == L'\\') ++s, ++slashes;
        if (*s != L'"') {
            if (slashes != 0) arg.append(slashes, L'\\');
            if (*s && (quoted || !IsBlank(*s)) && slashes == 0) arg += *s++;
            continue;
        }
        arg.append(slashes / 2, L'\\');
        if (slashes % 2 == 1) arg += L'"';
        else if (quoted && s[1] == L'"') arg += L'"', ++s;  // "" inside quotes
        else quoted = !quoted;
        ++s;
    }
    return s;
}

}  // namespace

void PlatformRecordArguments(int argc, char** argv) {
    g_CommandLine.clear();
    size_t bytes = 0;
    for (int i = 0; i < argc; ++i) bytes += std::strlen(argv[i]) + 3;
    g_CommandLine.reserve(bytes);  // a batch's thousands of names, grown once
    for (int i = 0; i < argc; ++i) {
        const std::wstring arg = WideFromUtf8(argv[i]);
        if (i == 0) {
            std::wstring name;
            for (wchar_t c : arg) if (c != L'"') name += c;
            const bool blank = name.find_first_of(L" \t") != std::wstring::npos;
            g_CommandLine += blank ? L'"' + name + L'"' : name;
        } else {
            g_CommandLine += L' ';
            AppendQuoted(g_CommandLine, arg);
        }
    }
}

LPWSTR GetCommandLineW() { return &g_CommandLine[0]; }

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count) {
    if (commandLine == nullptr || count == nullptr) return nullptr;
    std::vector<std::wstring> args(1);
    const wchar_t* s = SplitProgramName(commandLine, args[0]);
    for (;;) {
        while (IsBlank(*s)) ++s;
        if (!*s) break;
        args.emplace_back();
        s = SplitArgument(s, args.back());
    }
    // One block, as on Windows: the pointer array, then the strings.
    size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
    for (const auto& a : args) bytes += (a.size() + 1) * sizeof(wchar_t);
    auto** result = static_cast<LPWSTR*>(LocalAlloc(LMEM_FIXED, bytes));
    if (result == nullptr) return nullptr;
    auto* text = reinterpret_cast<wchar_t*>(result + args.size() + 1);
    for (size_t i = 0; i < args.size(); ++i) {
        result[i] = text;
        std::memcpy(text, args[i].c_str(), (args[i].size() + 1) * sizeof(wchar_t));
        text += args[i].size() + 1;
    }
    result[args.size()] = nullptr;
    *count = int(args.size());
    return result;
}
