// JSON text for the tools' machine-readable outputs (kestrane-info --json,
// kestrane-convert --scan --list --json): one object on one line, built
// field by field, always valid JSON whatever bytes a name holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `text` as a JSON string, quotes included: quotes, backslashes and control
// characters escaped, and each byte outside a valid UTF-8 sequence written
// as the text \xNN (its backslash escaped), as the programs' messages show
// such bytes.
std::string JsonString(const std::string& text);

class JsonWriter {
public:
    JsonWriter& Key(const char* name);  // inside an object, before its value
    JsonWriter& Open(char bracket);     // '{' or '['
    JsonWriter& Close(char bracket);    // '}' or ']'
    JsonWriter& Text(const std::string& value);
    JsonWriter& Number(uint64_t value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();
    const std::string& Result() const { return out_; }

private:
    void Separate();  // a comma before every value but a container's first
    std::string out_;
    std::vector<bool> first_;  // one for each open container
    bool afterKey_ = false;
};
