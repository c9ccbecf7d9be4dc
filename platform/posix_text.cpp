#include "platform/posix_text.h"

#include <cstring>
#include <cwchar>

#include "platform/platform.h"

namespace {

// Length of the valid UTF-8 sequence at s (1 to 4), or 0 when invalid.
int SequenceLength(const unsigned char* s, char32_t* out) {
    const unsigned c = s[0];
    int n;
    char32_t v, min;
    if (c < 0x80) { *out = c; return 1; }
    if ((c & 0xE0) == 0xC0) { n = 2; v = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { n = 3; v = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { n = 4; v = c & 0x07; min = 0x10000; }
    else return 0;
    for (int i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;  // also stops at the terminator
        v = (v << 6) | (s[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *out = v;
    return n;
}

void AppendUtf8(std::string& out, char32_t v) {
    if (v < 0x80) { out += char(v); return; }
    if (v < 0x800) {
        out += char(0xC0 | (v >> 6));
    } else if (v < 0x10000) {
        out += char(0xE0 | (v >> 12));
        out += char(0x80 | ((v >> 6) & 0x3F));
    } else {
        out += char(0xF0 | (v >> 18));
        out += char(0x80 | ((v >> 12) & 0x3F));
        out += char(0x80 | ((v >> 6) & 0x3F));
    }
    out += char(0x80 | (v & 0x3F));
}

}  // namespace

// Paths and arguments are mostly ASCII: a leading run of it is copied
// as it is, and the rest, from the first other character, is converted one
// character at a time. A batch converts every path of every call.
std::wstring WideFromUtf8(const char* text) {
    const size_t length = std::strlen(text);
    std::wstring out(length, L'\0');
    size_t ascii = 0;
    for (; ascii < length && static_cast<unsigned char>(text[ascii]) < 0x80; ++ascii) out[ascii] = wchar_t(text[ascii]);
    out.resize(ascii);
    const auto* s = reinterpret_cast<const unsigned char*>(text + ascii);
    while (*s) {
        char32_t v;
        const int n = SequenceLength(s, &v);
        if (n == 0) { out += wchar_t(0xDC00 + *s); s += 1; }
        else { out += wchar_t(v); s += n; }
    }
    return out;
}

std::string Utf8FromWide(const wchar_t* text) {
    const size_t length = std::wcslen(text);
    std::string out(length, '\0');
    size_t ascii = 0;
    for (; ascii < length && unsigned(text[ascii]) < 0x80; ++ascii) out[ascii] = char(text[ascii]);
    out.resize(ascii);
    for (text += ascii; *text; ++text) {
        const auto v = char32_t(*text);
        if (v >= 0xDC80 && v <= 0xDCFF) out += char(v - 0xDC00);  // an escaped raw byte
        else if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) out += "\xEF\xBF\xBD";
        else AppendUtf8(out, v);
    }
    return out;
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount, LPSTR out,
                        int outBytes, LPCSTR defaultChar, BOOL* usedDefault) {
    if (codePage != CP_UTF8 || flags != 0 || defaultChar != nullptr || usedDefault != nullptr ||
        wide == nullptr || wideCount != -1)
        return 0;
    const std::string text = Utf8FromWide(wide);
    const size_t needed = text.size() + 1;
    if (needed > 0x7FFFFFFF) return 0;
    if (outBytes == 0) return int(needed);
    if (out == nullptr || size_t(outBytes) < needed) return 0;
    std::memcpy(out, text.c_str(), needed);
    return int(needed);
}
