// Names made safe to print.
#include "convert/display.h"

#include "platform/platform.h"

namespace {

// The length of the well-formed UTF-8 sequence that starts s[0..left), 1 to
// 4, with its code point in *v; 0 for anything else: a stray continuation
// byte, a sequence cut short, an overlong form, a surrogate, a value past
// U+10FFFF.
size_t SequenceAt(const unsigned char* s, size_t left, char32_t* v) {
    const unsigned lead = s[0];
    size_t n;
    char32_t least;
    if (lead < 0x80) return *v = lead, 1;
    if ((lead & 0xE0) == 0xC0) n = 2, *v = lead & 0x1F, least = 0x80;
    else if ((lead & 0xF0) == 0xE0) n = 3, *v = lead & 0x0F, least = 0x800;
    else if ((lead & 0xF8) == 0xF0) n = 4, *v = lead & 0x07, least = 0x10000;
    else return 0;
    if (n > left) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        *v = *v << 6 | (s[i] & 0x3F);
    }
    if (*v < least || *v > 0x10FFFF || (*v >= 0xD800 && *v <= 0xDFFF)) return 0;
    return n;
}

// C0, DEL and C1: a terminal acts on them (a new line, an escape sequence)
// instead of showing them.
bool IsControl(char32_t v) { return v < 0x20 || (v >= 0x7F && v < 0xA0); }

void AppendEscaped(std::string* out, const unsigned char* s, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        *out += "\\x";
        *out += kHex[s[i] >> 4];
        *out += kHex[s[i] & 15];
    }
}

}  // namespace

// The name's bytes come from WideCharToMultiByte: on Windows always UTF-8
// (an unpaired surrogate becomes U+FFFD), elsewhere the file name's own
// bytes, which need not be UTF-8 at all.
std::string Display(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string bytes(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &bytes[0], n, nullptr, nullptr);
    bytes.resize(size_t(n) - 1);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    // Where a backslash can be a byte of a name, it starts every escape, so
    // that each printed name stands for one name; where it separates
    // folders, names hold neither it nor control characters.
    const bool escapeBackslash = !IsPathSeparator(L'\\');
    std::string out;
    for (size_t at = 0; at < bytes.size();) {
        char32_t v = 0;
        const size_t length = SequenceAt(s + at, bytes.size() - at, &v);
        if (length == 0 || IsControl(v)) {
            AppendEscaped(&out, s + at, length == 0 ? 1 : length);
            at += length == 0 ? 1 : length;
        } else if (v == '\\' && escapeBackslash) {
            out += "\\\\";
            ++at;
        } else {
            out.append(bytes, at, length);
            at += length;
        }
    }
    return out;
}
