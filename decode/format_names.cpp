/*
 * Turns a pixel or data format code into a fixed text key by a linear search of a constant table,
 * one table for each kind of code.
 */
#include "decode/format_names.h"

#include "decode/format.h"

namespace {

struct CodeName {
    int code;
    const char* name;
};

// Named even where no decoder reads them (the bump maps, the stride layout).
const CodeName kPixelNames[] = {
    {PixelArgb1555, "argb1555"}, {PixelRgb565, "rgb565"}, {PixelArgb4444, "argb4444"}, {PixelYuv422, "yuv422"},
    {PixelBlank4, "bump-map"},     {PixelIndex4, "index4"}, {PixelIndex8, "index8"},
};

// Scripts match these strings, so changing one breaks them; a new code needs its own row here or
// it reads as "unknown".
const CodeName kDataNames[] = {
    {DataTwiddled, "twiddled"},          {DataTwiddledAlias5, "twiddled-5"},
    {DataTwiddledAlias7, "twiddled-7"},  {DataTwiddledMips16, "twiddled-mips16"},
    {DataTwiddledMips4, "twiddled-mips4"}, {DataTwiddledMips8, "twiddled-mips8"},
    {DataVq, "vq"},                      {DataVqMips, "vq-mips"},
    {DataLinear, "linear"},              {DataStride, "stride"},
    {DataTwiddledRectangle, "twiddled-rect"},
    {DataSmallVq, "small-vq"},           {DataSmallVqMips, "small-vq-mips"},
};

// N comes from the array itself, so a table can grow without a count to update.
template <size_t N>
const char* Find(const CodeName (&table)[N], int code) {
    // The first match wins: 11 passes nine rows and returns "stride" from the tenth.
    for (const CodeName& row : table)
        if (row.code == code) return row.name;
    // Never null, so callers can print the result unchecked.
    return "unknown";
}

}  // namespace

const char* PixelFormatKey(int pixelFormat) { return Find(kPixelNames, pixelFormat); }
const char* DataFormatKey(int dataFormat) { return Find(kDataNames, dataFormat); }
