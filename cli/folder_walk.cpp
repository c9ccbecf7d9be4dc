// The folder walk of -r: textures found in a tree, never through a link.
#include <algorithm>

#include "cli/batch.h"
#include "cli/messages.h"
#include "convert/display.h"
#include "convert/file_names.h"

namespace {

// A folder by its path, following no link at its last step.
HANDLE OpenFolder(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
}

}  // namespace

HANDLE OpenWalkedFile(const BatchJob& job) {
    HANDLE folder = OpenFolder(job.folder);
    if (folder == INVALID_HANDLE_VALUE) return folder;
    FileIdentity now;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (IdentifyHandle(folder, &now) && now == job.folderIdentity)
        file = OpenInFolder(folder, job.folder.c_str(), job.name.c_str(), 0);
    CloseHandle(folder);
    return file;
}

namespace {

// Deeper trees are left out: no real collection nests this far, and a
// made one could otherwise exhaust the stack.
constexpr int kMaxTreeDepth = 48;

// "X.pvr" in any case; ".pvr" alone names no texture.
bool EndsWithPvr(const std::wstring& name) { return name.size() > 4 && EndsWithAnyCase(name, L".pvr"); }

BatchJob Refused(const std::wstring& path, const std::string& reason) {
    return BatchJob{path, std::wstring(), ToolLine(Display(path.c_str()) + ": " + reason),
                    std::wstring(), FileIdentity(), std::wstring()};
}

// A folder the system would not open or list, with its reason (GetLastError
// of the call that failed).
BatchJob Unreadable(const std::wstring& path) {
    return Refused(path, "folder cannot be read: " + SystemErrorText(GetLastError()));
}

// Makes the folder unless it is there; a link in its place does not count.
bool MakeFolder(const std::wstring& path) {
    CreateDirectoryW(path.c_str(), nullptr);
    return IsFolder(path.c_str());
}

struct Walk {
    bool outputKnown;
    FileIdentity output;  // the output folder, never walked into
    ImageFormat image;
    std::vector<BatchJob>* jobs;
    // The output folders on the way down not made yet: a folder is made
    // only once a texture is found below it, so folders without one are
    // not copied.
    std::vector<std::wstring>* unmade;
};

// Makes the output folders on the way down to a texture's; false when one
// cannot be made.
bool MakeUnmade(const Walk& walk) {
    for (const std::wstring& folder : *walk.unmade) {
        if (!MakeFolder(folder)) {
            walk.jobs->push_back(Refused(folder, "output folder cannot be made"));
            return false;
        }
    }
    walk.unmade->clear();
    return true;
}

typedef std::vector<std::pair<std::wstring, bool>> Entries;  // name, is a folder

// The folder's entries in name order, links left out; false when it cannot
// be read to the end (no right to search it, say).
bool ListFolder(HANDLE folder, const std::wstring& path, Entries* entries) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstInFolder(folder, path.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;  // empty
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const DWORD a = found.dwFileAttributes;
        if (a & FILE_ATTRIBUTE_REPARSE_POINT) continue;  // never through a link
        entries->push_back({name, (a & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(find, &found));
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(find);
    std::sort(entries->begin(), entries->end());
    return complete;
}

void WalkFolder(const Walk& walk, HANDLE folder, const std::wstring& path, const std::wstring& outFolder,
                int depth);

// A subfolder, opened from its parent's handle without following a link.
void WalkSubfolder(const Walk& walk, HANDLE parent, const std::wstring& parentPath,
                   const std::wstring& name, const std::wstring& outFolder, int depth) {
    const std::wstring path = InFolder(parentPath, name);
    HANDLE folder = OpenInFolder(parent, parentPath.c_str(), name.c_str(), FILE_FLAG_BACKUP_SEMANTICS);
    if (folder == INVALID_HANDLE_VALUE) {
        walk.jobs->push_back(Unreadable(path));
        return;
    }
    FileIdentity identity;
    // The run's own output folder holds what the walk writes, not textures.
    if (!walk.outputKnown || !IdentifyHandle(folder, &identity) || !(identity == walk.output))
        WalkFolder(walk, folder, path, InFolder(outFolder, name), depth);
    CloseHandle(folder);
}

void WalkFolder(const Walk& walk, HANDLE folder, const std::wstring& path, const std::wstring& outFolder,
                int depth) {
    if (depth > kMaxTreeDepth) {
        walk.jobs->push_back(Refused(path, "folder nested too deep, left out"));
        return;
    }
    Entries entries;
    FileIdentity identity;
    if (!IdentifyHandle(folder, &identity) || !ListFolder(folder, path, &entries)) {
        walk.jobs->push_back(Unreadable(path));
        return;
    }
    walk.unmade->push_back(outFolder);
    for (const auto& entry : entries) {
        if (entry.second) {
            WalkSubfolder(walk, folder, path, entry.first, outFolder, depth + 1);
        } else if (EndsWithPvr(entry.first)) {
            if (!walk.unmade->empty() && !MakeUnmade(walk)) break;
            const std::wstring output = FileStem(entry.first) + L"." + ImageExtension(walk.image);
            walk.jobs->push_back(BatchJob{InFolder(path, entry.first), InFolder(outFolder, output),
                                          std::string(), path, identity, entry.first});
        }
    }
    if (!walk.unmade->empty() && walk.unmade->back() == outFolder) walk.unmade->pop_back();
}

// Every file below the folder `path`, for a scan.
void ListTree(const std::wstring& path, int depth, std::vector<std::wstring>* names, int* unreadable) {
    HANDLE folder = OpenFolder(path);
    Entries entries;
    const bool listed = folder != INVALID_HANDLE_VALUE && depth <= kMaxTreeDepth && ListFolder(folder, path, &entries);
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    if (!listed) {
        Say(Display(path.c_str()) + (depth > kMaxTreeDepth ? ": folder nested too deep, left out" : ": folder cannot be read"));
        ++*unreadable;
        return;
    }
    for (const auto& entry : entries) {
        if (entry.second) ListTree(InFolder(path, entry.first), depth + 1, names, unreadable);
        else names->push_back(InFolder(path, entry.first));
    }
}

}  // namespace

bool IsFolder(const wchar_t* path) {
    const DWORD a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) &&
           !(a & FILE_ATTRIBUTE_REPARSE_POINT);
}

void AddTreeJobs(const std::wstring& root, const wchar_t* outputDir, ImageFormat image,
                 std::vector<BatchJob>* jobs) {
    std::vector<std::wstring> unmade;
    Walk walk = {false, FileIdentity(), image, jobs, &unmade};
    HANDLE folder = OpenFolder(root);
    if (folder == INVALID_HANDLE_VALUE) {
        jobs->push_back(Unreadable(root));
        return;
    }
    walk.outputKnown = IdentifyFile(outputDir, true, &walk.output);
    WalkFolder(walk, folder, root, outputDir, 0);
    CloseHandle(folder);
}

std::vector<const wchar_t*> ScanTreeInputs(const std::vector<const wchar_t*>& inputs,
                                           std::vector<std::wstring>* names, int* unreadable) {
    // Names first, pointers after: the vector may move while it grows.
    std::vector<std::pair<const wchar_t*, size_t>> order;  // the input, or null and the first name
    for (const wchar_t* input : inputs) {
        if (!IsFolder(input)) {
            order.push_back({input, 0});
            continue;
        }
        const size_t first = names->size();
        ListTree(input, 0, names, unreadable);
        for (size_t i = first; i < names->size(); ++i) order.push_back({nullptr, i});
    }
    std::vector<const wchar_t*> files;
    for (const auto& item : order) files.push_back(item.first ? item.first : (*names)[item.second].c_str());
    return files;
}
