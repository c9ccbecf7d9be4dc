// A strict reader of one JSON text, for the tests of the tools' JSON
// outputs: anything that is not valid JSON (RFC 8259, strings of valid
// UTF-8 included) is refused, so the tests check validity and fields alike.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

struct JsonValue {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    std::string text;  // String: decoded; Number: as written
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> fields;

    // The field `name` of an object; a Null value when there is none, with
    // `missing` set so that a test can tell the two apart.
    const JsonValue& operator[](const std::string& name) const;
    const JsonValue& operator[](size_t index) const;
    bool missing = false;
    bool Has(const std::string& name) const { return fields.count(name) != 0; }
    unsigned long long Unsigned() const { return kind == Number ? std::stoull(text) : ~0ull; }
};

// Parses `text` whole; false, with *error saying where, when it is not one
// valid JSON value.
bool ParseJson(const std::string& text, JsonValue* out, std::string* error);

// Each line of `text` parsed as one JSON value.
std::vector<JsonValue> ParseJsonLines(const std::string& text, std::string* error);
