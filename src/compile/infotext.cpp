#include "compile/infotext.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <new>
#include <string_view>
#include <system_error>

#include <dirent.h>

#include "model/mapfile.h"

namespace kestrel {

namespace {

std::string twoDigits(int v)
{
    // The remainder keeps the field short: 1995 gives "95", and even "-99" with its terminator
    // fits the buffer.
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v % 100);
    return buf;
}

std::string fourDigits(int v)
{
    // Pads but never cuts: 95 becomes "0095" and 12345 keeps five digits. The longest int needs 11
    // characters and a terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", v);
    return buf;
}

// One pass from the start into a new text, so the work is linear in the output (replacing in
// place moved the rest of the line for every placeholder). The inserted text is not searched
// for the same placeholder. Stops once the output passes `limit`.
void replaceAll(std::string& line, std::string_view key, const std::string& value,
                std::size_t limit)
{
    std::size_t pos = line.find(key);
    if (pos == std::string::npos)
        return;
    std::string out;
    std::size_t from = 0;
    // Searches the old line and never the output, so a value that holds its own key cannot loop.
    // With key "$c" and value "AB", "x$cy" appends "x" and "AB", moves from to 3, and the tail
    // adds "y".
    for (; pos != std::string::npos; pos = line.find(key, from)) {
        out.append(line, from, pos - from);
        if (out.size() > limit)
            break;
        out.append(value);
        from = pos + key.size();
        if (out.size() > limit)
            break;
    }
    if (out.size() <= limit)
        out.append(line, from, std::string::npos);
    // One byte over the limit marks the overflow. The default limit is half the range of size_t,
    // so adding one cannot wrap.
    if (out.size() > limit)
        out.resize(limit + 1);
    line = std::move(out);
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (asciiLower(a[k]) != asciiLower(b[k]))
            return false;
    return true;
}

}  // namespace

std::string clockDateText(const BuildClock& c)
{
    return twoDigits(c.month) + "-" + twoDigits(c.day) + "-" + fourDigits(c.year);
}

std::string clockTimeText(const BuildClock& c)
{
    return twoDigits(c.hour) + ":" + twoDigits(c.minute) + ":" + twoDigits(c.second);
}

std::string clockDayText(const BuildClock& c)
{
    static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Keeps the index within the table: month 0 reads as Jan and 13 as Dec.
    const int m = std::clamp(c.month, 1, 12);
    return std::to_string(c.day) + months[m - 1] + fourDigits(c.year);
}

std::string expandInfoLine(std::string_view line, const InfoPlaceholders& v, std::size_t limit)
{
    std::string out(line);
    if (out.size() > limit) {
        out.resize(limit + 1);
        return out;
    }
    // The order shows in the result: a callsign of "$n" is replaced by the name further down,
    // while a name of "$c" stays as it is.
    replaceAll(out, "$c", v.callsign, limit);
    replaceAll(out, "$a", v.address, limit);
    replaceAll(out, "$d", v.digiCall, limit);
    replaceAll(out, "$f", v.frequency, limit);
    replaceAll(out, "$i", v.dnic, limit);
    replaceAll(out, "$n", v.name, limit);
    replaceAll(out, "$l", v.location, limit);
    if (!v.keepTimeAndDate) {
        replaceAll(out, "$t", v.time, limit);
        replaceAll(out, "$u", v.date, limit);
    }
    return out;
}

bool endsTextBlock(std::string_view line)
{
    // For two blanks, "$eof" and a tab, a stops at 2 and b at 6. A line of blanks only ends with a
    // equal to b and compares as empty, so it is no end mark.
    std::size_t a = 0;
    std::size_t b = line.size();
    while (a < b && (line[a] == ' ' || line[a] == '\t'))
        ++a;
    while (b > a && (line[b - 1] == ' ' || line[b - 1] == '\t'))
        --b;
    return equalIgnoringAsciiCase(line.substr(a, b - a), "$EOF");
}

std::string withoutStrayControls(std::string_view text, bool& removed)
{
    removed = false;
    // Only one mark is dropped here; a second ^Z before it is found by the loop and sets removed.
    if (!text.empty() && text.back() == '\x1a')
        text.remove_suffix(1);  // the old end-of-file mark: dropped without a word
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\0' || c == '\x1a')
            removed = true;
        else
            out.push_back(c);
    }
    return out;
}

std::vector<std::string> splitTextLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t k = 0;
    while (k < text.size()) {
        const char c = text[k];
        if (c == '\r' || c == '\n') {
            lines.emplace_back(text.substr(start, k - start));
            // Steps over the LF of a CR LF pair, which would otherwise add an empty line after
            // each line. "a\r\n\nb" gives "a", "" and "b".
            if (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n')
                ++k;
            ++k;
            start = k;
        } else {
            ++k;
        }
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

namespace {

// The name as found, exactly or ignoring case; nothing refused.
namespace {

// The entries of `folder` whose names equal `want` ignoring ASCII case; none when it cannot be
// listed. Listed with readdir: the standard library's directory iterator ends the program when
// memory runs out as it opens the folder, where this throws std::bad_alloc like any other
// allocation (a listing refused for want of memory is no empty folder: the text is there, and
// calling it "not found" would send the user looking for the wrong fault).
std::vector<std::string> namesIgnoringCase(const std::filesystem::path& folder,
                                           const std::string& want)
{
    std::vector<std::string> matches;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        if (errno == ENOMEM)
            throw std::bad_alloc();
        return matches;
    }
    struct Closer {
        DIR* dir;
        ~Closer() { ::closedir(dir); }
    } closer{dir};
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view entry(e->d_name);
        if (entry != "." && entry != ".." && equalIgnoringAsciiCase(entry, want))
            matches.emplace_back(entry);
    }
    return matches;
}

}  // namespace

ResolvedFile resolveNamedFile(const std::string& folder, const std::string& name)
{
    namespace fs = std::filesystem;
    ResolvedFile r;
    r.shownName = name;
    const fs::path written(name);
    const fs::path full =
        written.is_absolute() || folder.empty() ? written : fs::path(folder) / written;
    r.path = full.string();

    std::error_code ec;
    if (name.empty() || fs::exists(full, ec))
        return r;

    // Walk the name part by part from the folder (or the root), taking each part as written
    // when it exists and otherwise the first entry in byte order that matches ignoring case.
    fs::path at = written.is_absolute() ? written.root_path()
                                        : (folder.empty() ? fs::path(".") : fs::path(folder));
    fs::path shown = written.is_absolute() ? written.root_path() : fs::path();
    const fs::path rel = written.relative_path();
    for (const fs::path& part : rel) {
        const std::string want = part.string();
        if (want == "." || want == ".." || fs::exists(at / part, ec)) {
            at /= part;
            shown /= part;
            continue;
        }
        std::vector<std::string> matches = namesIgnoringCase(at, want);
        if (matches.empty())
            return r;  // nothing matches: open the name as written, and fail there
        std::sort(matches.begin(), matches.end());
        r.caseMatches = static_cast<int>(matches.size());
        at /= matches.front();
        shown /= matches.front();
    }
    r.path = at.string();
    r.shownName = shown.string();
    return r;
}

ResolvedFile refusedAsOutside(ResolvedFile r)
{
    // The shown name and the match count are kept; only the path is emptied.
    r.outside = true;
    r.path.clear();
    return r;
}

// True when `path`, with its symbolic links followed as far as they exist, stays in `folder`.
bool staysInFolder(const std::filesystem::path& folder, const std::filesystem::path& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Both sides are made absolute first, because a relative path that does not exist would stay
    // relative and could not be compared. An error on either side counts as outside.
    const fs::path base = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec)
        return false;
    const fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec)
        return false;
    // Compares whole path parts, not characters: "/maps2/a" begins with the text "/maps" but is
    // not inside it.
    auto b = base.begin();
    auto t = target.begin();
    for (; b != base.end(); ++b, ++t) {
        // A path ending in a separator has an empty last part; comparing it would refuse "/maps/a"
        // for the folder "/maps/".
        if (b->empty() && std::next(b) == base.end())
            break;  // a trailing separator of the folder
        if (t == target.end() || *b != *t)
            return false;
    }
    return true;
}

}  // namespace

ResolvedFile resolveInputFile(const std::string& folder, const std::string& name,
                              bool allowOutside)
{
    namespace fs = std::filesystem;
    ResolvedFile r = resolveNamedFile(folder, name);
    if (allowOutside || name.empty())
        return r;
    const fs::path written(name);
    // Wider than a test for absolute names: on Windows "C:a.txt" has a root yet is not absolute.
    if (written.has_root_path())
        return refusedAsOutside(r);
    // Judged on the name as written, so "a/../b" is refused although it would end up inside the
    // folder.
    for (const fs::path& part : written)
        if (part == "..")
            return refusedAsOutside(r);
    if (!staysInFolder(folder.empty() ? fs::path(".") : fs::path(folder), r.path))
        return refusedAsOutside(r);
    return r;
}

FileReadResult readWholeFile(const std::string& path)
{
    FileReadResult r = readRegularFile(path, kMaxInfoTextBytes);
    // An oversized file becomes a failure with no bytes, so no partial text is passed on. The
    // shift turns the limit into 16 for the message.
    if (r.ok && r.bytes.size() > kMaxInfoTextBytes) {
        r.ok = false;
        r.bytes.clear();
        r.problem = "it is larger than " + std::to_string(kMaxInfoTextBytes >> 20) +
                    " MiB, which no information text is";
    }
    return r;
}

}  // namespace kestrel
