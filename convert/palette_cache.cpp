// Palette files, read once.
#include "convert/palette_cache.h"

#include <algorithm>

#include "convert/palette_file.h"

LoadedPalette LoadPaletteFile(LPCWSTR path) {
    LoadedPalette loaded;
    if (!ReadPaletteFile(path, &loaded.palette, &loaded.reason)) loaded.result = ConvertBadPalette;
    return loaded;
}

// One name's palette. `reading` is held while the file is read, so that a
// second thread asking for it waits; `loaded` is set once, under it, and
// only read after.
struct PaletteCache::Entry {
    std::wstring path;
    uint64_t lastUse = 0;
    CRITICAL_SECTION reading;
    std::shared_ptr<const LoadedPalette> loaded;

    explicit Entry(const std::wstring& name) : path(name) { InitializeCriticalSection(&reading); }
    ~Entry() { DeleteCriticalSection(&reading); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
};

PaletteCache::PaletteCache() { InitializeCriticalSection(&lock_); }

PaletteCache::~PaletteCache() { DeleteCriticalSection(&lock_); }

// The entry of `path`, made (giving up the one used longest ago when the
// cache is full) unless there is one. A thread still reading a given-up
// entry keeps it alive through its own reference.
std::shared_ptr<PaletteCache::Entry> PaletteCache::Find(const std::wstring& path) {
    EnterCriticalSection(&lock_);
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&path](const std::shared_ptr<Entry>& e) { return e->path == path; });
    if (found == entries_.end()) {
        if (entries_.size() >= kCachedPalettes) {
            entries_.erase(std::min_element(
                entries_.begin(), entries_.end(),
                [](const std::shared_ptr<Entry>& a, const std::shared_ptr<Entry>& b) {
                    return a->lastUse < b->lastUse;
                }));
        }
        entries_.push_back(std::make_shared<Entry>(path));
        found = entries_.end() - 1;
    }
    (*found)->lastUse = ++clock_;
    std::shared_ptr<Entry> entry = *found;
    LeaveCriticalSection(&lock_);
    return entry;
}

std::shared_ptr<const LoadedPalette> PaletteCache::Get(const std::wstring& path) {
    const std::shared_ptr<Entry> entry = Find(path);
    EnterCriticalSection(&entry->reading);
    if (!entry->loaded) {
        entry->loaded = std::make_shared<const LoadedPalette>(LoadPaletteFile(path.c_str()));
        reads_.fetch_add(1);
    }
    std::shared_ptr<const LoadedPalette> loaded = entry->loaded;
    LeaveCriticalSection(&entry->reading);
    return loaded;
}
