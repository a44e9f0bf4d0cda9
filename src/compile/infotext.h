#pragma once
// Information texts of the switches: the build clock, the $-placeholders, splitting a text file
// into lines, and finding a file named in the map inside the map's folder.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/fileio.h"

namespace kestrel {

// One reading of the build clock. The writer never reads the system clock itself, so tests and
// reproducible builds can fix the time.
struct BuildClock {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;   // 0..23
    int minute = 0;
    int second = 0;
    bool operator==(const BuildClock&) const = default;
};

// "MM-DD-YYYY" and "HH:MM:SS" as the header line writes them.
std::string clockDateText(const BuildClock& c);
std::string clockTimeText(const BuildClock& c);
// Day without leading zero, English month abbreviation, four-digit year: "5Jul1995".
std::string clockDayText(const BuildClock& c);

// The values that replace the placeholders of one switch's information text.
struct InfoPlaceholders {
    std::string callsign;   // $c
    std::string address;    // $a
    std::string digiCall;   // $d (as stored, empty when not set)
    std::string frequency;  // $f
    std::string dnic;       // $i
    std::string name;       // $n
    std::string location;   // $l
    std::string time;       // $t
    std::string date;       // $u
    // The built-in fallback text is shared by every switch and meant to be read at any time, so
    // its $t and $u stay as written.
    bool keepTimeAndDate = false;
};

// Replaces "$c", "$a", "$d", "$f", "$i", "$n", "$l", "$t", "$u" in that order. Every occurrence
// is replaced, scanning from the start; text inserted for a placeholder is not searched again
// for that same placeholder, but later placeholders are searched in the whole line, inserted
// text included. Only the lower-case forms are placeholders: "$C" stays as written.
// The work is linear in the output. Once the output would pass `limit` bytes, expansion stops
// and limit + 1 bytes come back, so the caller can tell.
std::string expandInfoLine(std::string_view line, const InfoPlaceholders& values,
                           std::size_t limit = static_cast<std::size_t>(-1) / 2);

// True for a line that the switch would read as the end of the Text block ("$EOF", in any case,
// with blanks around it): the build leaves such a line of an information text out.
bool endsTextBlock(std::string_view line);

// The text without NUL and ^Z (0x1A), which would upset the file's structure; `removed` tells
// whether any was there. A ^Z at the very end (the old end-of-file mark) goes without a word:
// it does not count as removed.
std::string withoutStrayControls(std::string_view text, bool& removed);

// Splits a text into lines. A line ends at CR LF, at a bare LF or at a bare CR (files come from
// editors of every system). A last line without a line end counts; a line end at the very end
// of the text does not start another line.
std::vector<std::string> splitTextLines(std::string_view text);

// Where a file named in the map is looked for.
struct ResolvedFile {
    std::string path;         // what to open (folder joined with the name as found)
    std::string shownName;    // the name as written, or the differently cased name found on disk
    int caseMatches = 0;      // entries matching ignoring case, for the last part of the name
                              // that had no exact match (0: all parts matched exactly)
    bool outside = false;     // refused: the name leads out of the folder (path is empty)
};

// Why a text that leads out of the map's folder is not read.
inline constexpr const char* kOutsideFolderReason = "outside the map's folder";

// Resolves `name` against `folder`. A map may come from someone else, so unless
// `allowOutside` is set an absolute name, a name with a ".." part, or a name whose symbolic
// links lead out of the folder is refused (`outside`): a map must not copy local files into
// switch texts. With `allowOutside`, absolute names are kept and ".." is followed. When no file has exactly that
// name, each part of the name that does not exist as written is matched against the entries of
// the folder above it ignoring ASCII case
// (maps come from systems whose file names ignore case, and the dialogs upper-case what is typed
// into them); of several matches the first in byte order is taken. When nothing matches, the
// path as written is returned and opening it fails.
ResolvedFile resolveInputFile(const std::string& folder, const std::string& name,
                              bool allowOutside = false);

// An information text is a few lines for a switch's memory; this is far beyond any real one.
inline constexpr std::size_t kMaxInfoTextBytes = 16u * 1024 * 1024;

// Reads a whole regular file of at most kMaxInfoTextBytes; fails for a missing, unreadable or
// non-regular file. Never blocks on a pipe and never reads a device.
FileReadResult readWholeFile(const std::string& path);

}  // namespace kestrel
