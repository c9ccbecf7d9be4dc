/*
 * Builds JSON by appending to one string. Keys and values first pass through Separate, which
 * places commas from two pieces of state: a flag for each open container and whether a key was
 * just written. Callers keep the brackets matched and give each key one value.
 */
#include "cli/json.h"

#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0 when the byte there
// begins none (overlong forms, surrogates and values past U+10FFFF included).
size_t Utf8Length(const std::string& s, size_t i) {
    // Past the end reads as 0, which is no continuation byte, so a sequence cut short by the end
    // of the string yields 0.
    const auto byte = [&](size_t k) { return k < s.size() ? uint8_t(s[k]) : uint8_t(0); };
    const uint8_t b = byte(i);
    if (b < 0x80) return 1;
    size_t n = 0;
    uint8_t low = 0x80, high = 0xBF;  // the second byte's range
    // C0 and C1 could begin only overlong forms, so two-byte sequences start at C2.
    if (b >= 0xC2 && b <= 0xDF) n = 2;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
    else if (b >= 0xF0 && b <= 0xF4) n = 4, low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
    else return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < n; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return n;
}

std::string Escaped(const char* format, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = uint8_t(text[i]);
        const size_t n = Utf8Length(text, i);
        // Byte FF is written as \\xff, which a parser reads back as the four characters \xff.
        if (n == 0) out += Escaped("\\\\x%02x", c);
        else if (c == '"' || c == '\\') out += '\\', out += char(c);
        else if (c < 0x20 || c == 0x7F) out += Escaped("\\u%04x", c);
        else out.append(text, i, n);
        i += n == 0 ? 1 : n;
    }
    return out + "\"";
}

void JsonWriter::Separate() {
    // Key has already placed this member's comma, so its value adds none.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (first_.empty()) return;
    if (!first_.back()) out_ += ',';
    first_.back() = false;
}

JsonWriter& JsonWriter::Key(const char* name) {
    Separate();
    out_ += JsonString(name) + ":";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::Open(char bracket) {
    // The bracket is itself a value of the outer container, so that container's flag must change
    // before the new one is pushed.
    Separate();
    out_ += bracket;
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
    out_ += bracket;
    if (!first_.empty()) first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::Text(const std::string& value) {
    Separate();
    out_ += JsonString(value);
    return *this;
}

JsonWriter& JsonWriter::Number(uint64_t value) {
    Separate();
    out_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    Separate();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    Separate();
    out_ += "null";
    return *this;
}
