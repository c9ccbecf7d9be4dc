// kestrane-encode's parts: its arguments and entry (cli/encode_main.cpp),
// and one file for each job of a run, each a section here. Every function
// that refuses returns the exit status (1, or 2 for wrong arguments) after
// its line on standard error, and 0 to go on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/png.h"
#include "encode/encode.h"
#include "kestrane/kestrane.h"

namespace encode_tool {

// What the command line asks for.
struct Arguments {
    EncodeOptions options;
    bool pixelGiven = false;
    const wchar_t* like = nullptr;
    const wchar_t* paletteOut = nullptr;
    const wchar_t* paletteIn = nullptr;
    std::vector<const wchar_t*> mipImages;  // largest first
    uint32_t bank = 0;
    bool bankGiven = false, keepMips = false, matchKey = false;
    const wchar_t* output = nullptr;  // -o
    bool help = false, version = false, sync = false, noClobber = false;
    std::vector<const wchar_t*> operands;  // IMAGE and OUTPUT
};

// One run: the options the texture is encoded with, once the command line
// and --like's texture have given them, and the files it reads and writes.
struct Job {
    EncodeOptions options;
    bool pixelByPicture = false;          // 565, 1555 or 4444, once the picture is read
    std::wstring image, output, palette;  // palette: empty when none is written
    bool sync = false;
    bool like = false, keepMips = false;
    bool matchKey = false;
    kestrane_key_counts keyCounts{};      // of the texture written, before --match-key
    TextureLikeness likeness;             // with --like
    std::vector<uint8_t> givenPalette;    // RGBA entries to map to; empty: trained
    std::wstring givenPaletteFile;        // where they come from, for the reads
};

// ---- Messages (cli/encode_messages.cpp) --------------------------------------------

// The argument error (the fault and the usage hint): exit status 2.
int WrongArguments(const std::string& fault);

// "kestrane-encode: NAME: REASON": exit status 1.
int Refuse(const std::string& name, const std::string& reason);
int Refuse(const wchar_t* file, const std::string& reason);

// 0 to go on; 1 for a texture bound for a terminal; 3 for an output left
// as it is (--no-clobber), which is no failure.
int RefuseTerminalOrExisting(const Arguments& a, const Job& job);

// No file written may replace one read (the picture itself as the output,
// say): 0, or the exit status of a refusal naming both.
int RefuseReplacingInputs(const Arguments& a, const Job& job);

// Counts the keyed viewer's disagreements with the texture's alpha into
// job->keyCounts, and with --match-key mends them in *texture.
int MatchViewerKey(Job* job, std::vector<uint8_t>* texture);

// The note on the keyed viewer's see-through, when there is one to give.
void SayKeyNote(const Job& job);

// ---- The plan (cli/encode_plan.cpp) ------------------------------------------------

// The options and the names to write, before any picture is read.
int PlanJob(const Arguments& a, Job* job);

// ---- Reads (cli/encode_read.cpp) ---------------------------------------------------

// --like's texture: the options it gives into job->options and its bytes
// kept in job->likeness.
int TakeLikeness(const wchar_t* like, Job* job);

// One picture ("-": standard input); "" or the reason. `check`, when set,
// judges the stated sides before the pixels are unpacked. *bitmap: a 24-bit
// bitmap, whose channels FillOutTopBits fills out.
std::string ReadPicture(const wchar_t* path, const EncodeOptions* check, RgbaImage* picture, bool* bitmap);

// A 24-bit bitmap's channels as kestrane-convert wrote them, as the top
// bits of the encoding `o` names.
void FillOutTopBits(const EncodeOptions& o, RgbaImage* image);

// The hand-made levels into *levels and job->options; the caller frees them.
int ReadMipImages(const Arguments& a, Job* job, std::vector<RgbaImage>* levels);

// ---- The texture (cli/encode_texture.cpp) ------------------------------------------

// Reads and encodes the picture into *encoded, dressed as --like's model.
int EncodePicture(const Arguments& a, Job* job, EncodedTexture* encoded);

// The palette (when there is one), then the texture, each replaced whole.
int WriteFiles(const Job& job, const EncodedTexture& encoded);

}  // namespace encode_tool
