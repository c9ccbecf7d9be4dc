// Which files a run reads, by identity and by name.
#include "convert/read_files.h"

#include "convert/display.h"

namespace {

// The folder a name lies in (as a path that opens) and its last component.
void SplitName(const std::wstring& path, std::wstring* folder, std::wstring* last) {
    // For "a/b/" end drops from 4 to 3 and start stops at 2, giving last "b" and folder "a/". The
    // bound of 1 keeps a lone "/" whole: folder "/" and an empty last component.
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

namespace {

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    FileIdentity identity;
    identity.volume = information.dwVolumeSerialNumber;
    identity.indexHigh = information.nFileIndexHigh;
    identity.indexLow = information.nFileIndexLow;
    return identity;
}

}  // namespace

// A name that is no link leads to itself, and a name that cannot be asked
// without following cannot be followed either, so most names take one
// question.
AskedName AskName(const std::wstring& path) {
    AskedName asked;
    BY_HANDLE_FILE_INFORMATION own;
    if (!GetFileInformationOfName(path.c_str(), false, &own)) return asked;
    BY_HANDLE_FILE_INFORMATION followed;
    // A link whose target cannot be asked fails the second question and keeps only its own
    // identity, so count is 1.
    if ((own.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        GetFileInformationOfName(path.c_str(), true, &followed))
        asked.identities[asked.count++] = IdentityOf(followed);
    asked.identities[asked.count++] = IdentityOf(own);
    return asked;
}

bool IdentifyFile(LPCWSTR path, bool followLink, FileIdentity* identity) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationOfName(path, followLink, &information)) return false;
    *identity = IdentityOf(information);
    return true;
}

// Folders are remembered by spelling, so "a/" and "./a/" are asked separately yet yield the same
// identity and equal keys. A failed ask is remembered too: a folder made later in the run still
// returns false. On false, key->first is only the default identity and must not be used.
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

// Uses find alone and never inserts, which is what lets several threads share folders_ here.
bool ReadFiles::KnownNameKeyOf(const std::wstring& path, NameKey* key) const {
    std::wstring folder;
    SplitName(path, &folder, &key->second);
    const auto known = folders_.find(folder);
    if (known == folders_.end()) return false;
    key->first = known->second.second;
    return known->second.first;
}

void ReadFiles::Add(const std::wstring& path) { AddAsked(path, AskName(path)); }

void ReadFiles::AddAsked(const std::wstring& path, const AskedName& asked) {
    // emplace keeps the first entry, so a file recorded under two names is reported by the one
    // added first.
    for (int i = 0; i < asked.count; ++i) files_.emplace(asked.identities[i], path);
    NameKey key;
    // Done even when asked.count is 0, so a name with no file yet can still clash by folder and
    // last component.
    if (NameKeyOf(path, &key)) names_.emplace(key, path);
}

// The key is thrown away; the call matters for the entry it leaves in folders_.
void ReadFiles::KnowFolderOf(const std::wstring& output) {
    NameKey unused;
    NameKeyOf(output, &unused);
}

// Although const, this may add to the mutable folders_, so it must not overlap calls on other
// threads.
std::wstring ReadFiles::Replaced(const std::wstring& output) const {
    NameKey unused;
    NameKeyOf(output, &unused);
    return ReplacedAsked(output, AskName(output));
}

std::wstring ReadFiles::ReplacedAsked(const std::wstring& output, const AskedName& asked) const {
    for (int i = 0; i < asked.count; ++i) {
        const auto found = files_.find(asked.identities[i]);
        if (found != files_.end()) return found->second;
    }
    // Reached when no identity matched, as for an output that does not exist yet. Without an
    // earlier KnowFolderOf or other ask for this spelling of the folder, the result is empty even
    // if the name was recorded.
    NameKey key;
    if (!KnownNameKeyOf(output, &key)) return std::wstring();
    const auto found = names_.find(key);
    return found != names_.end() ? found->second : std::wstring();
}

std::string ReplacesReadFileText(const std::wstring& output, const std::wstring& read) {
    return Display(output.c_str()) + ": would replace " + Display(read.c_str()) + ", which this run reads";
}
