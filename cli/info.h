// kestrane-info: what a texture file holds, from libkestrane's probes
// (include/kestrane/kestrane.h), as a table or as one JSON object a file.
#pragma once

#include <string>
#include <vector>

#include "kestrane/kestrane.h"

struct TextureFacts {
    std::string file;      // as messages name it (convert/display.h)
    std::string unread;    // why the file could not be read; empty when it was
    kestrane_status found = KESTRANE_ERROR_NOT_TEXTURE;  // the probe's status
    kestrane_texture_info info{};
    std::vector<kestrane_mip_level> levels;
    std::string palette;   // index textures: the file beside that supplies it; empty: none
    bool Texture() const { return unread.empty() && found == KESTRANE_OK; }
};

// Reads `path` whole (within the converter's file limit) and probes it.
TextureFacts DescribeFile(const wchar_t* path);

// Why the file is not described as a texture, or why it does not decode;
// empty when it decodes.
std::string ReasonOf(const TextureFacts& facts);

// The table: a line with the file's name, then one indented line a fact.
std::string FactsTable(const TextureFacts& facts);

// One JSON object on one line, without a line end (docs/man/kestrane-info.1).
std::string FactsJson(const TextureFacts& facts);
