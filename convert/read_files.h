// The files a run reads, so that none of its outputs replaces one of them
// (kestrane-encode pic.png pic.png, a scan's extracted texture named as a
// later input, a hard link of the input given as the output).
//
// A file is known by its volume and file index (device and inode), both as
// its name resolves and as the name itself (a link), and, for a name that
// does not exist yet, by its folder's identity and its last component: so
// "a", "./a" and "sub/../a" are one file, and so are two names of one file.
// An output clashes with a file read when any of these meet. A link given
// as the output that leads to an input is refused too, although the rename
// would replace only the link: whoever named it meant that file.
#pragma once

#include <map>
#include <string>
#include <tuple>

#include "platform/platform.h"

struct FileIdentity {
    DWORD volume = 0, indexHigh = 0, indexLow = 0;
    bool operator<(const FileIdentity& o) const {
        return std::tie(volume, indexHigh, indexLow) < std::tie(o.volume, o.indexHigh, o.indexLow);
    }
    bool operator==(const FileIdentity& o) const { return !(*this < o) && !(o < *this); }
};

// The identity of an open file; false when it cannot be had.
bool IdentifyHandle(HANDLE file, FileIdentity* identity);

// The identity of what `path` names; false when it cannot be opened to
// ask. `followLink` false asks about a link itself.
bool IdentifyFile(LPCWSTR path, bool followLink, FileIdentity* identity);

// What a name stands for, asked of the file system on its own, so that a
// batch can ask for many names on several threads at once: the file it
// leads to and, for a link, the link itself (the followed one first).
// count 0 when nothing has the name.
struct AskedName {
    FileIdentity identities[2];
    int count = 0;
};
AskedName AskName(const std::wstring& path);

// For one thread at a time, but for ReplacedAsked (see there).
class ReadFiles {
public:
    // Records a file the run reads, as named on the command line or found.
    void Add(const std::wstring& path);
    // Add, with what the name stands for already asked.
    void AddAsked(const std::wstring& path, const AskedName& asked);
    // The recorded name of the file that writing `output` would replace,
    // or empty when it replaces none.
    std::wstring Replaced(const std::wstring& output) const;
    // Asks once for the folder an output lies in, for ReplacedAsked.
    void KnowFolderOf(const std::wstring& output);
    // Replaced, with the output asked already and its folder known: this
    // changes nothing, so threads may call it at once once all is recorded.
    std::wstring ReplacedAsked(const std::wstring& output, const AskedName& asked) const;

private:
    typedef std::pair<FileIdentity, std::wstring> NameKey;  // folder, last component
    // The folder's identity and the last component; false when the folder
    // cannot be asked. A batch's files share few folders, each asked once.
    bool NameKeyOf(const std::wstring& path, NameKey* key) const;
    // The same for a folder asked already; false for one not asked.
    bool KnownNameKeyOf(const std::wstring& path, NameKey* key) const;
    std::map<FileIdentity, std::wstring> files_;
    std::map<NameKey, std::wstring> names_;
    mutable std::map<std::wstring, std::pair<bool, FileIdentity>> folders_;
};

// The one line that refuses such an output, without the program's name:
// "OUTPUT: would replace READ, which this run reads".
std::string ReplacesReadFileText(const std::wstring& output, const std::wstring& read);
