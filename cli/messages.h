// kestrane-convert's lines on standard error: "kestrane-convert: LINE", the
// LINE of a failure made by FailureLine (convert/failure.h) alone.
#pragma once

#include <cstdint>
#include <string>

#include "convert/pipeline.h"

// "kestrane-convert: " and the line.
std::string ToolLine(const std::string& line);

// The summaries' "N not decoded, " (textures written black, or failed when
// strict); empty for none, so that such a line stays as it always was.
std::string NotDecodedCount(uint64_t count);

// Prints ToolLine(line) and a new line on standard error.
void Say(const std::string& line);

// A conversion's lines in the order they are printed: its notes, then its
// failure, if any; joined by new lines, with none after the last. Empty
// when there is nothing to say.
std::string OutcomeLines(const ConvertOutcome& outcome);
