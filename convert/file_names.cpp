// Stems and joins of file names.
#include "convert/file_names.h"

namespace {

// Both separators count: "a/b\c.pvr" gives 4. With no separator the whole path is the name, from
// 0.
size_t NameStart(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? 0 : slash + 1;
}

// The name's extension dot, or npos.
size_t ExtensionDot(const std::wstring& path) {
    const size_t start = NameStart(path), dot = path.find_last_of(L'.');
    // The comparison drops a dot in a folder part ("a.b/c": dot 1, start 4) as well as a name's
    // leading dot.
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
    // Adding a separator to an empty folder would turn a relative name into one at the root.
    if (folder.empty() || folder.back() == L'/' || folder.back() == L'\\') return folder + name;
    return folder + L"/" + name;
}

bool EndsWithAnyCase(const std::wstring& name, const std::wstring& tail) {
    if (name.size() < tail.size()) return false;
    for (size_t i = 0, at = name.size() - tail.size(); i < tail.size(); ++i) {
        wchar_t c = name[at + i];
        if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
        // Only the name's letter is lowered, so a capital in `tail` matches nothing.
        if (c != tail[i]) return false;
    }
    return true;
}
