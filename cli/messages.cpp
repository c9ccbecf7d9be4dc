// The program's name before every line it prints.
#include "cli/messages.h"

#include <cstdio>

std::string ToolLine(const std::string& line) { return "kestrane-convert: " + line; }

std::string NotDecodedCount(uint64_t count) {
    return count == 0 ? std::string() : std::to_string(count) + " not decoded, ";
}

// Passing the line through %s keeps a percent sign in a file name from acting as a format.
void Say(const std::string& line) { std::fprintf(stderr, "%s\n", ToolLine(line).c_str()); }

std::string OutcomeLines(const ConvertOutcome& outcome) {
    std::string lines;
    for (const std::string& note : outcome.notes) lines += ToolLine(note) + "\n";
    if (outcome.failure.kind != ConvertOk) lines += ToolLine(FailureLine(outcome.failure)) + "\n";
    // Callers such as Say's neighbour ConvertOne add the final new line themselves; pop_back on an
    // empty string would be undefined.
    if (!lines.empty()) lines.pop_back();
    return lines;
}
