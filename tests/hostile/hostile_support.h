// Shared pieces of the hostile-input and fault tests: deterministic filler
// data, hostile file shapes, the real kestrane-convert binary and folder
// listings, the viewer's conversion in a child. The runner and the
// conversion record are tests/support.h's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "tests/model/format_model.h"
#include "tests/support.h"

// The conversion's failure kind for the model's verdict.
ConvertResult ExpectedResult(model::Verdict verdict);

// Deterministic bytes that vary in every bit.
std::vector<uint8_t> Filler(size_t bytes, uint32_t seed);

// A "GBIX" block claiming `length` body bytes, then `body`, then `rest`.
std::vector<uint8_t> WithGbix(uint32_t length, const std::vector<uint8_t>& body,
                              const std::vector<uint8_t>& rest);

// The 54-byte headers of "out.bmp" followed by the pixel rows.
std::vector<uint8_t> BitmapFile(int bitsPerPixel, int width, int height,
                                const std::vector<uint8_t>& pixels);


// The viewer's ConvertTexture on `source` in a child in `dir`, under
// `limits`: exitCode 0 when it returned 0, 1 when it returned -1, 2 for
// anything else.
ProcessResult ViewerConversion(const std::string& dir, const std::string& source,
                               const RunLimits& limits = {});

// The kestrane-convert binary of this build.
const std::string& ConverterPath();

// The names in `dir`, "." and ".." left out, sorted.
std::vector<std::string> FolderEntries(const std::string& dir);
