// Which files a run reads, by identity and by name.
#include "convert/read_files.h"

#include "convert/display.h"

namespace {

// The folder a name lies in (as a path that opens) and its last component.
void SplitName(const std::wstring& path, std::wstring* folder, std::wstring* last) {
    size_t end = path.size();
    while (end > 1 && IsPathSeparator(path[end - 1])) --end;  // "dir/" names dir
    size_t start = end;
    while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
    *last = path.substr(start, end - start);
    *folder = start == 0 ? L"." : path.substr(0, start);
}

}  // namespace

bool IdentifyHandle(HANDLE file, FileIdentity* identity) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) return false;
    identity->volume = information.dwVolumeSerialNumber;
    identity->indexHigh = information.nFileIndexHigh;
    identity->indexLow = information.nFileIndexLow;
    return true;
}

bool IdentifyFile(LPCWSTR path, bool followLink, FileIdentity* identity) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = IdentifyHandle(file, identity);
    CloseHandle(file);
    return known;
}

bool ReadFiles::NameKeyOf(const std::wstring& path, NameKey* key) const {
    std::wstring folder;
    SplitName(path, &folder, &key->second);
    auto known = folders_.find(folder);
    if (known == folders_.end()) {
        FileIdentity identity;
        const bool found = IdentifyFile(folder.c_str(), true, &identity);
        known = folders_.emplace(folder, std::make_pair(found, identity)).first;
    }
    key->first = known->second.second;
    return known->second.first;
}

void ReadFiles::Add(const std::wstring& path) {
    FileIdentity identity;
    for (bool follow : {true, false})
        if (IdentifyFile(path.c_str(), follow, &identity)) files_.emplace(identity, path);
    NameKey key;
    if (NameKeyOf(path, &key)) names_.emplace(key, path);
}

std::wstring ReadFiles::Replaced(const std::wstring& output) const {
    FileIdentity identity;
    for (bool follow : {true, false}) {
        if (!IdentifyFile(output.c_str(), follow, &identity)) continue;
        const auto found = files_.find(identity);
        if (found != files_.end()) return found->second;
    }
    NameKey key;
    if (!NameKeyOf(output, &key)) return std::wstring();
    const auto found = names_.find(key);
    return found != names_.end() ? found->second : std::wstring();
}

std::string ReplacesReadFileText(const std::wstring& output, const std::wstring& read) {
    return Display(output.c_str()) + ": would replace " + Display(read.c_str()) + ", which this run reads";
}
