// --scan --list: what the scan finds in each file, converting nothing.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/json.h"
#include "cli/messages.h"
#include "convert/display.h"
#include "convert/scan.h"
#include "kestrane/kestrane.h"

namespace {

// A "PVRT" in the file's last 15 bytes has no header to describe.
bool HeaderCut(const ScanCandidate& c) { return c.end == c.header; }

// These words are both the "verdict" of the JSON and, for a skipped candidate, part of the text
// line, so a change here changes both outputs. The return after the switch serves a value outside
// the enumeration.
const char* VerdictWord(ScanVerdict v) {
    switch (v) {
    case ScanTexture: return "found";
    case ScanOverlapping: return "overlapping";
    case ScanTruncated: return "truncated";
    case ScanNotTexture: return "not a texture";
    }
    return "not a texture";
}

// Why a candidate was passed over, in words; empty for one found.
const char* SkipReason(const ScanCandidate& c) {
    switch (c.verdict) {
    case ScanTexture: return "";
    case ScanOverlapping: return "begins before the texture found before it ends";
    case ScanTruncated:
        return c.plan.check == TextureTruncated || HeaderCut(c) ? "its data runs past the file's end"
                                                                      : "its data runs past its block's length";
    case ScanNotTexture: break;
    }
    return "no layout that decodes, outside the limits or too large";
}

// At least eight digits, padded with zeros: 4660 gives "00001234". An offset of 4 GiB or more
// takes as many digits as it needs, at most 16, which the buffer holds.
std::string Hex(uint64_t offset) {
    char text[24];
    std::snprintf(text, sizeof text, "%08" PRIx64, offset);
    return text;
}

std::string CandidateLine(const ScanCandidate& c) {
    char text[256];
    const std::string length = c.unknownLength ? "0 (unknown)" : std::to_string(c.blockLength);
    const std::string verdict = c.verdict == ScanTexture ? "found" : std::string("skipped: ") + VerdictWord(c.verdict) +
                                                                         " (" + SkipReason(c) + ")";
    // Without a header there are no formats or sides to print, so this returns before the plan is
    // read. The one wide column of 44 stands for two of the usual line, 30 for the formats, two
    // spaces and 12 for the size, which keeps the verdicts aligned.
    if (HeaderCut(c)) {
        std::snprintf(text, sizeof text, "  %s  %-12s  %-44s  %s\n", Hex(c.start).c_str(), "-", "header cut short",
                      verdict.c_str());
        return text;
    }
    const TexturePlan& p = c.plan;
    const std::string formats = std::to_string(p.pixelFormat) + " " + kestrane_pixel_format_name(p.pixelFormat) + ", " +
                                std::to_string(p.dataFormat) + " " + kestrane_data_format_name(p.dataFormat);
    const std::string size = std::to_string(p.width) + " x " + std::to_string(p.height);
    // The column widths repeat those in TableHead; change them together.
    std::snprintf(text, sizeof text, "  %s  %-12s  %-30s  %-12s  %s\n", Hex(c.start).c_str(), length.c_str(),
                  formats.c_str(), size.c_str(), verdict.c_str());
    return text;
}

// The skipped total is the sum of its three reasons, so 2 overlapping, 1 truncated and 3 not
// textures print as "6 skipped". Unknown lengths stay out of that sum, having a count of their
// own.
std::string CountsText(const ScanCounts& s) {
    return std::to_string(s.textures) + " found, " + std::to_string(s.overlapping + s.truncated + s.notTexture) +
           " skipped (" + std::to_string(s.overlapping) + " overlapping, " + std::to_string(s.truncated) +
           " truncated, " + std::to_string(s.notTexture) + " not textures), " + std::to_string(s.unknownLength) +
           " found with a block length of 0 (taken as unknown)";
}

// The name is joined on outside the fixed buffer, so that a long path is not cut.
std::string TableHead(const std::string& name) {
    char head[160];
    std::snprintf(head, sizeof head, "  %-8s  %-12s  %-30s  %-12s  %s\n", "offset", "block length",
                  "PixelFormat, DataFormat", "size", "verdict");
    return name + "\n" + head;
}

void CodeJson(JsonWriter* j, const char* key, int code, const char* name) {
    j->Key(key).Open('{').Key("code").Number(uint64_t(code)).Key("name").Text(name).Close('}');
}

// The members depend on the candidate: one whose header is cut short ends after "header": false,
// with no end, block length, formats or sides. A reader of the JSON has to look at "header" before
// those. "reason" is there for each candidate, null for one found.
void CandidateJson(JsonWriter* j, const ScanCandidate& c) {
    j->Open('{').Key("offset").Number(c.start).Key("header_offset").Number(c.header);
    j->Key("status").Text(c.verdict == ScanTexture ? "found" : "skipped");
    j->Key("verdict").Text(VerdictWord(c.verdict)).Key("reason");
    if (c.verdict == ScanTexture) j->Null();
    else j->Text(SkipReason(c));
    if (HeaderCut(c)) {
        j->Key("header").Bool(false);
        j->Close('}');
        return;
    }
    j->Key("header").Bool(true).Key("end").Number(c.end);
    j->Key("block_length").Number(c.blockLength).Key("block_length_unknown").Bool(c.unknownLength);
    CodeJson(j, "pixel_format", c.plan.pixelFormat, kestrane_pixel_format_name(c.plan.pixelFormat));
    CodeJson(j, "data_format", c.plan.dataFormat, kestrane_data_format_name(c.plan.dataFormat));
    j->Key("width").Number(uint64_t(c.plan.width)).Key("height").Number(uint64_t(c.plan.height));
    j->Close('}');
}

// The file's object with no candidates, cut where they go: the two
// parts around them.
std::pair<std::string, std::string> JsonAround(const std::string& name, const ScanReport& report) {
    // The counts and the file's result are known only once the scan is over, while the candidates
    // arrive during it. So the object is built afterwards around an empty array, and the spooled
    // candidates are printed into the gap.
    JsonWriter j;
    const ScanCounts& s = report.counts;
    j.Open('{').Key("file").Text(name).Key("scanned").Bool(report.fileResult == ConvertOk);
    j.Key("error");
    if (report.fileResult == ConvertOk) j.Null();
    else j.Text(ConvertResultText(report.fileResult));
    j.Key("bytes").Number(report.fileBytes).Key("candidates").Open('[').Close(']');
    j.Key("found").Number(s.textures).Key("skipped").Open('{');
    j.Key("overlapping").Number(s.overlapping).Key("truncated").Number(s.truncated);
    j.Key("not_textures").Number(s.notTexture).Close('}');
    j.Key("unknown_block_length").Number(s.unknownLength);
    const std::string whole = j.Close('}').Result();
    // Only the name is a string before the candidates, and it comes first.
    const size_t cut = whole.rfind("\"candidates\":[]") + std::strlen("\"candidates\":[");
    // The first part ends with the array's opening bracket and the second begins with its closing
    // one.
    return {whole.substr(0, cut), whole.substr(cut)};
}

// A file's candidates as text, which may run to millions of lines: up to
// 1 MiB kept, the rest in an unnamed temporary file (kept in memory only
// where none can be made), so that a scan's memory does not grow with them.
class Spool {
public:
    Spool() = default;
    // The spool owns its file; a copy would close it a second time.
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    ~Spool() {
        // Closing a file made by tmpfile also deletes it.
        if (file_ != nullptr) std::fclose(file_);
    }
    void Add(const std::string& text) {
        held_ += text;
        if (held_.size() >= kHeld) Move();
    }
    // Writes all of it to `out`.
    void Emit(std::FILE* out) {
        if (file_ != nullptr) {
            // The text still held is newer than what the file has, so it goes to the file's end
            // before the rewind. Once it has moved, the write after the loop has nothing left to
            // add.
            Move();
            std::rewind(file_);
            char part[1 << 16];
            for (size_t got; (got = std::fread(part, 1, sizeof part, file_)) > 0;) std::fwrite(part, 1, got, out);
        }
        // For a listing that never outgrew memory, this is the whole output.
        std::fwrite(held_.data(), 1, held_.size(), out);
    }

private:
    static constexpr size_t kHeld = size_t{1} << 20;
    void Move() {
        // Made only when the held text first reaches kHeld, so a short listing needs no file.
        if (file_ == nullptr) file_ = std::tmpfile();
        if (file_ == nullptr || std::fwrite(held_.data(), 1, held_.size(), file_) != held_.size()) return;
        held_.clear();
    }
    std::string held_;
    std::FILE* file_ = nullptr;
};

// One input's listing, handed to OnCandidate as its context. `any` matters to JSON alone: it tells
// whether a comma must come before the next candidate.
struct Listing {
    explicit Listing(bool asJson) : json(asJson) {}
    bool json;
    Spool spool;
    bool any = false;
};

void OnCandidate(const ScanCandidate& c, void* context) {
    Listing* l = static_cast<Listing*>(context);
    if (!l->json) return l->spool.Add(CandidateLine(c));
    // Each candidate has a writer of its own, which knows nothing of the one before, so the commas
    // between them are added by hand: A, then ",B", then ",C".
    JsonWriter j;
    CandidateJson(&j, c);
    l->spool.Add(l->any ? "," + j.Result() : j.Result());
    l->any = true;
}

}  // namespace

int ListScan(const std::vector<const wchar_t*>& inputs, bool json) {
    int status = 0;
    for (const wchar_t* input : inputs) {
        // Made anew for each input, so that neither text nor the comma state carries over to the
        // next file.
        Listing listing(json);
        ScanCallbacks callbacks = {nullptr, nullptr, &listing};
        callbacks.candidate = OnCandidate;
        const ScanRequest request = {input, std::wstring(), ImageBmp, true, false, 0};
        const ScanReport report = ScanFile(request, callbacks);
        // The JSON keeps the name as given ("-" for standard input); lines name the stream.
        const std::string name = ReadName(input);
        // JSON prints an object for a file that failed too, with its error and whatever candidates
        // came before the failure. The text form prints no table then, only the line on standard
        // error.
        if (json) {
            const std::pair<std::string, std::string> around = JsonAround(Display(input), report);
            std::fputs(around.first.c_str(), stdout);
            listing.spool.Emit(stdout);
            std::printf("%s\n", around.second.c_str());
        } else if (report.fileResult == ConvertOk) {
            std::fputs(TableHead(name).c_str(), stdout);
            listing.spool.Emit(stdout);
            std::printf("  %s\n", CountsText(report.counts).c_str());
        }
        if (report.fileResult == ConvertOk) continue;
        // A failed file makes the exit status 1, but the inputs after it are still listed.
        Say(FailureLine(ConvertFailure{report.fileResult, name, report.fileDetail}));
        status = 1;
    }
    return status;
}
