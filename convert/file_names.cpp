// Stems and joins of file names.
#include "convert/file_names.h"

#include "platform/platform.h"

namespace {

// Steps back from the end to just after the last separator: 0 without a separator, path.size()
// when the path ends in one.
size_t NameStart(const std::wstring& path) {
    size_t start = path.size();
    while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
    return start;
}

// The name's extension dot, or npos.
size_t ExtensionDot(const std::wstring& path) {
    const size_t start = NameStart(path), dot = path.find_last_of(L'.');
    // In "a.b/c" the last dot is at 1 and the name starts at 4, so a folder's dot is not taken for
    // an extension.
    return dot != std::wstring::npos && dot > start ? dot : std::wstring::npos;
}

}  // namespace

std::wstring WithoutExtension(const std::wstring& path) {
    const size_t dot = ExtensionDot(path);
    return dot == std::wstring::npos ? path : path.substr(0, dot);
}

std::wstring FileStem(const std::wstring& path) {
    const std::wstring stem = WithoutExtension(path);
    return stem.substr(NameStart(stem));
}

std::wstring InFolder(const std::wstring& folder, const std::wstring& name) {
    // An empty folder gives the bare name; a "/" put before it would point at the root instead.
    if (folder.empty() || IsPathSeparator(folder.back())) return folder + name;
    return folder + L"/" + name;
}

bool EndsWithAnyCase(const std::wstring& name, const std::wstring& tail) {
    if (name.size() < tail.size()) return false;
    // The size check above keeps this unsigned subtraction from wrapping.
    for (size_t i = 0, at = name.size() - tail.size(); i < tail.size(); ++i) {
        wchar_t c = name[at + i];
        if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
        if (c != tail[i]) return false;
    }
    return true;
}
