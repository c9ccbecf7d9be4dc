/*
 * Parses JSON strictly into a tree of JsonValue for the tests. Reader walks the text once with a
 * single cursor: Value picks a parser by the next character, and Items and Fields call Value again
 * for what they contain. Each parser returns false on failure, and that result passes straight up
 * to ParseJson, which hands out the error. Looking up something absent gives a shared value marked
 * missing, so tests can chain lookups without checking each step.
 */
#include "tests/json_reader.h"

#include <cstdint>

namespace {

struct Reader {
    // Keeps a reference, so the text must outlive the reader.
    explicit Reader(const std::string& text) : s(text) {}
    const std::string& s;
    size_t at = 0;
    std::string error;

    // Returns false so that a caller can fail in one statement. The first error is kept, since it
    // is the one nearest the cause.
    bool Fail(const std::string& what) {
        if (error.empty()) error = what + " at byte " + std::to_string(at);
        return false;
    }
    void Space() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
    }
    bool Eat(char c) {
        Space();
        if (at < s.size() && s[at] == c) return ++at, true;
        return false;
    }
    // Matches the word alone and does not look past it: in "truex" the x is left for the caller,
    // which then refuses it.
    bool Word(const char* w, JsonValue* v, JsonValue::Kind kind, bool value) {
        const std::string word(w);
        if (s.compare(at, word.size(), word) != 0) return Fail("bad word");
        at += word.size();
        v->kind = kind, v->boolean = value;
        return true;
    }
    // The last byte is shared by the three longer forms. U+00E9 gives C3 from its upper bits and
    // A9 from its low six.
    static void PutUtf8(uint32_t c, std::string* out) {
        if (c < 0x80) { *out += char(c); return; }
        if (c < 0x800) { *out += char(0xC0 | (c >> 6)); }
        else if (c < 0x10000) { *out += char(0xE0 | (c >> 12)); *out += char(0x80 | ((c >> 6) & 63)); }
        else { *out += char(0xF0 | (c >> 18)); *out += char(0x80 | ((c >> 12) & 63)); *out += char(0x80 | ((c >> 6) & 63)); }
        *out += char(0x80 | (c & 63));
    }
    bool Hex4(uint32_t* c) {
        if (at + 4 > s.size()) return Fail("short \\u");
        *c = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = s[at++];
            const int d = h >= '0' && h <= '9'   ? h - '0'
                          : h >= 'a' && h <= 'f' ? h - 'a' + 10
                          : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                 : -1;
            if (d < 0) return Fail("bad \\u");
            *c = *c * 16 + uint32_t(d);
        }
        return true;
    }
    bool Escape(std::string* out) {
        if (at >= s.size()) return Fail("bad escape");
        const char e = s[at++];
        // The two strings run in parallel: the place of the letter in the first picks the
        // character it stands for in the second.
        const std::string simple = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
        const size_t k = simple.find(e);
        if (k != std::string::npos) return *out += meant[k], true;
        if (e != 'u') return Fail("bad escape");
        uint32_t c = 0, low = 0;
        if (!Hex4(&c)) return false;
        if (c >= 0xDC00 && c <= 0xDFFF) return Fail("lone low surrogate");
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (s.compare(at, 2, "\\u") != 0) return Fail("lone high surrogate");
            at += 2;
            if (!Hex4(&low) || low < 0xDC00 || low > 0xDFFF) return Fail("bad surrogate pair");
            // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        PutUtf8(c, out);
        return true;
    }
    // One UTF-8 sequence, checked as strictly as a decoder must.
    bool Utf8(std::string* out) {
        const auto b = uint8_t(s[at]);
        // Lead bytes C0, C1 and those above F4 get length 0, as does a stray continuation byte,
        // and are refused.
        size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        if (n == 0 || at + n > s.size()) return Fail("invalid UTF-8");
        const auto second = uint8_t(s[at + 1]);
        // The second byte has a narrower range after four lead bytes: E0 and F0 would otherwise
        // allow overlong forms, ED surrogates, and F4 values past U+10FFFF.
        const uint8_t low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
        const uint8_t high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
        if (second < low || second > high) return Fail("invalid UTF-8");
        for (size_t k = 2; k < n; ++k)
            if ((uint8_t(s[at + k]) & 0xC0) != 0x80) return Fail("invalid UTF-8");
        out->append(s, at, n);
        at += n;
        return true;
    }
    bool String(std::string* out) {
        if (!Eat('"')) return Fail("string expected");
        while (at < s.size()) {
            // Taken as unsigned because char may be signed, and bytes from 0x80 up would then pass
            // as control characters.
            const auto c = uint8_t(s[at]);
            if (c == '"') return ++at, true;
            if (c < 0x20) return Fail("control character in a string");
            if (c == '\\') {
                ++at;
                if (!Escape(out)) return false;
            } else if (c >= 0x80) {
                if (!Utf8(out)) return false;
            } else {
                *out += char(c), ++at;
            }
        }
        return Fail("string not closed");
    }
    bool Number(JsonValue* v) {
        const size_t start = at;
        if (at < s.size() && s[at] == '-') ++at;
        auto digits = [&] { size_t n = 0; while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at, ++n; return n; };
        // A leading zero stands alone: in "01" the 1 is left over and the caller refuses it.
        if (at < s.size() && s[at] == '0') ++at;
        else if (digits() == 0) return Fail("bad number");
        if (at < s.size() && s[at] == '.' && (++at, digits() == 0)) return Fail("bad fraction");
        if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
            ++at;
            if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
            if (digits() == 0) return Fail("bad exponent");
        }
        v->kind = JsonValue::Number;
        // Kept as written, so large integers lose no digits.
        v->text = s.substr(start, at - start);
        return true;
    }
    bool Items(JsonValue* v) {
        v->kind = JsonValue::Array;
        if (Eat(']')) return true;
        do {
            v->items.emplace_back();
            // After a comma a value must follow, so "[1,]" fails here with "bad number". The
            // pointer to the last item stays good because this loop alone appends to the array.
            if (!Value(&v->items.back())) return false;
        } while (Eat(','));
        return Eat(']') || Fail("] expected");
    }
    bool Fields(JsonValue* v) {
        v->kind = JsonValue::Object;
        if (Eat('}')) return true;
        do {
            std::string name;
            if (!String(&name) || !(Eat(':') || Fail(": expected"))) return false;
            if (v->fields.count(name)) return Fail("field " + name + " twice");
            if (!Value(&v->fields[name])) return false;
        } while (Eat(','));
        return Eat('}') || Fail("} expected");
    }
    bool Value(JsonValue* v) {
        Space();
        if (at >= s.size()) return Fail("value expected");
        switch (s[at]) {
        case '{': return ++at, Fields(v);
        case '[': return ++at, Items(v);
        case '"': v->kind = JsonValue::String; return String(&v->text);
        case 't': return Word("true", v, JsonValue::Bool, true);
        case 'f': return Word("false", v, JsonValue::Bool, false);
        case 'n': return Word("null", v, JsonValue::Null, false);
        default: return Number(v);
        }
    }
};

// One shared value with no fields or items, so a lookup in it leads back to it.
const JsonValue& Missing() {
    static JsonValue none = [] { JsonValue v; v.missing = true; return v; }();
    return none;
}

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& name) const {
    const auto it = fields.find(name);
    return it != fields.end() ? it->second : Missing();
}

const JsonValue& JsonValue::operator[](size_t index) const { return index < items.size() ? items[index] : Missing(); }

// The error is written only on failure, when out may hold a partly built value. Spaces may follow
// the value, but other bytes may not.
bool ParseJson(const std::string& text, JsonValue* out, std::string* error) {
    Reader r(text);
    *out = JsonValue();
    bool ok = r.Value(out);
    r.Space();
    if (ok && r.at != text.size()) ok = r.Fail("bytes after the value");
    if (!ok) *error = r.error;
    return ok;
}

// A final newline starts no further line, but a blank line between others is an error. One bad
// line discards the lines before it too, and the byte in its error counts from that line's start.
std::vector<JsonValue> ParseJsonLines(const std::string& text, std::string* error) {
    std::vector<JsonValue> out;
    size_t from = 0;
    while (from < text.size()) {
        const size_t end = text.find('\n', from);
        const std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        out.emplace_back();
        if (!ParseJson(line, &out.back(), error)) return {};
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return out;
}
