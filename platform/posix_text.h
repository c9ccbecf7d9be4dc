// Wide text for the POSIX layer: wchar_t holds one code point. Bytes that
// are not valid UTF-8 map to U+DC80..U+DCFF and back, so every file name
// survives the round trip.
#pragma once

#include <string>

std::wstring WideFromUtf8(const char* text);
std::string Utf8FromWide(const wchar_t* text);
