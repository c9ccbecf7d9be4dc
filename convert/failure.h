// How a conversion fails: one kind, the file it concerns, and the words
// that say more than the kind's own, turned into a message line in one
// place. Callers tell failures apart by kind, never by the line's text.
#pragma once

#include <string>

enum ConvertResult {
    ConvertOk,
    ConvertCannotOpen,     // the source cannot be opened
    ConvertCannotRead,     // its length cannot be had, or reading it failed
    ConvertTooLarge,       // file of 2 GiB or more, or pixel rows beyond kMaxImageBytes
    ConvertNotTexture,     // no "PVRT" header where one must be
    ConvertTruncated,      // the data ends before the texture does
    ConvertUnsupported,    // dimensions outside what the layout's decoder handles
    ConvertNoMemory,       // a buffer cannot be had
    ConvertCannotWrite,    // the output cannot be created or written
    ConvertEmptyImage,     // PNG: a side of 0, and no PNG holds no pixels
    ConvertBadPalette,     // PNG: the index texture's palette cannot be read or is malformed
    ConvertReplacesRead,   // the output would replace a file the run reads (convert/read_files.h)
    ConvertNoMipLevel,     // the mip level asked for is not stored as the texture's own texels
    ConvertNotDecoded,     // strict: the texels have no decoder, the picture would be black
};

// A short plain-words reason, for messages such as "FILE: REASON".
const char* ConvertResultText(ConvertResult result);

struct ConvertFailure {
    ConvertResult kind = ConvertOk;  // ConvertOk: nothing failed
    std::string file;    // as messages name it (convert/display.h): a texture, palette or output
    std::string detail;  // said instead of the kind's own words; empty: ConvertResultText(kind)
};

// "FILE: TEXT", without any program's name.
std::string FailureLine(const ConvertFailure& failure);

// The detail of a ConvertCannotWrite that names the output it could not
// write: "output cannot be written (OUTPUT)".
std::string CannotWriteDetail(const std::string& output);
