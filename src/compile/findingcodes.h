/*
 * Keeps the findings as a compile-time constant and uses them to reject an unknown code while the
 * program is being built. A string literal given where a FindingCode is wanted runs that type's
 * constructor in the compiler; the constructor asks isFindingCode, which walks kFindingCodes, and
 * a miss stops the build. The same table can be read at run time, where findingSeverityName turns
 * a row's two flags into a word. The table never changes, so reading it needs no set-up and no
 * locking.
 */
#pragma once
// Every finding code the checks give, in one table: its severity, the command that gives it
// and what it means. The code is a stable name for scripts; the README's code tables and the
// manual page's FINDING CODES are held to this table by a test, and a code that the checks
// use without a row here does not compile (FindingCode). A new code is one row here.

#include <string_view>

namespace kestrel {

// Check marks findings about a map by itself, Atlas those from setting maps side by side; in the
// table the Atlas rows are the ones whose code starts with atlas-.
enum class FindingCommand { Check, Atlas };

// The table fills this by position, so moving a member breaks the rows or changes their meaning. A
// new member belongs at the end with a default, as note has.
struct FindingCodeRow {
    // Must be null-terminated and not null: isFindingCode makes a string_view of it, which looks
    // for the terminator.
    const char* code;
    bool error;  // true: an error (the command fails); false: a warning (or a note)
    FindingCommand command;
    const char* what;  // one sentence, as the manual page and the README give it
    // The default lets ordinary rows leave it out; place-unreadable sets it with a fifth value.
    bool note = false;  // neither: worth knowing, never a failure
};

// "error", "warning" or "note".
constexpr const char* findingSeverityName(const FindingCodeRow& row)
{
    // note is tested first and so outranks error: a row with error false and note true gives
    // "note", and only a row with both false gives "warning".
    return row.note ? "note" : row.error ? "error" : "warning";
}

// inline gives all source files that include the header one shared array, and constexpr lets
// isFindingCode read it during compilation. Adjacent literals in a row join into one text, so a
// piece that is continued must end with its own space.
inline constexpr FindingCodeRow kFindingCodes[] = {
    // The network's own checks.
    {"duplicate-address", true, FindingCommand::Check,
     "two built switches have the same address: the later .CNF replaces the earlier"},
    {"address-case-clash", true, FindingCommand::Check,
     "two built switches' addresses differ only in the case of ASCII letters: their files are "
     "one file where file names ignore case"},
    {"link-empty-slot", true, FindingCommand::Check,
     "a link ends at a slot without an address (possible in old maps)"},
    {"link-bad-end", true, FindingCommand::Check,
     "a link names a site or slot that is not on the map"},
    {"no-callsign", true, FindingCommand::Check,
     "a switch, map-interface slot or user without callsign"},
    {"info-file-missing", true, FindingCommand::Check,
     "an information text is not in the map's folder: the build would stop there"},
    {"info-file-outside", true, FindingCommand::Check,
     "an information text name leads out of the map's folder (absolute, .., a symbolic "
     "link): the build refuses it unless --allow-outside-texts is given"},
    {"unusable-address", true, FindingCommand::Check,
     "an address that cannot be a file name: the build skips the switch"},
    {"cnf-write-failed", true, FindingCommand::Check,
     "the switch's file could not be written: it would pass the size bound"},
    {"forwarding-loop", true, FindingCommand::Check,
     "a call from the switch goes round in a circle through the built files' route lists"},
    {"dead-end", true, FindingCommand::Check,
     "a call from the switch reaches a built switch that has no route it can use"},
    {"control-character", true, FindingCommand::Check,
     "a value a configuration file carries (a name, callsign, address, text name) holds a "
     "control character: the build skips every switch whose file would carry it"},
    {"skipped-for-control-character", true, FindingCommand::Check,
     "the build skips this switch because its file would carry a control character (the "
     "value is named by control-character)"},
    {"dnic-not-four-digits", false, FindingCommand::Check,
     "a site's DNIC is not four digits (or is missing on a site with no built switch)"},
    {"ghost-not-covered", false, FindingCommand::Check,
     "no built switch lists the ghost as its coverage"},
    {"unreachable-site", false, FindingCommand::Check,
     "no route from any built switch on another site reaches the site"},
    {"near-tie-q", false, FindingCommand::Check,
     "links (named) carry Q factors more precise than a Q box can type (five characters) and "
     "make paths whose Q differ by less than 0.0001: the route search follows them all and "
     "may take very long"},
    {"link-to-itself", false, FindingCommand::Check,
     "a link joins a slot to itself: the route search never uses it"},
    {"duplicate-link", false, FindingCommand::Check,
     "a second link joins the same two slots as an earlier one"},
    {"q-out-of-range", false, FindingCommand::Check,
     "a link's Q factor or a site's matrix Q-factor is negative, not a number or too large "
     "for the route sums"},
    {"link-frequency-mismatch", false, FindingCommand::Check,
     "the two ports of a link read as different frequencies: they cannot hear each other"},
    {"place-unreadable", false, FindingCommand::Check,
     "the site's place field holds text that is neither a locator nor LAT,LON: it is kept as "
     "it is and the site has no place",
     true},
    // The build's own messages, in its own words.
    {"default-l3w", false, FindingCommand::Check,
     "the build's \"L3W not defined, using default value of 2\""},
    {"default-timeout", false, FindingCommand::Check,
     "the build's \"Timeout not defined, using default value of 900\""},
    {"default-maxvc", false, FindingCommand::Check,
     "the build's \"MaxVC not defined, using default value of 20\""},
    {"no-dnic", false, FindingCommand::Check, "the build's \"DNIC not defined\""},
    {"no-site-name", false, FindingCommand::Check, "the build's \"site name undefined\""},
    {"no-digicall", false, FindingCommand::Check,
     "the build's \"digicall undefined, using switchcall as digicall\""},
    {"ghost-dnic-mismatch", false, FindingCommand::Check,
     "the build's \"Ghost DNIC does not match site DNIC\""},
    {"too-many-ghosts", false, FindingCommand::Check,
     "the build's \"Too Many Ghosts at one site\": the coverage block holds 31 ghosts at most"},
    {"no-info-file", false, FindingCommand::Check,
     "the build's \"no info text file specified, using default text\""},
    {"info-text-eof", false, FindingCommand::Check,
     "an information text has a line reading $EOF, which would end the text early: the build "
     "leaves it out"},
    {"info-text-control", false, FindingCommand::Check,
     "an information text holds NUL or ^Z characters: the build does not copy them"},
    {"build-warning", false, FindingCommand::Check,
     "a warning of the build without a code of its own"},
    {"build-error", true, FindingCommand::Check,
     "an error of the build without a code of its own"},
    // Neighbouring maps against each other.
    {"atlas-switch-missing", true, FindingCommand::Atlas,
     "no other map given has a real switch with the interface slot's address, though some "
     "other map has sites of the interface's DNIC"},
    {"atlas-callsign-differs", true, FindingCommand::Atlas,
     "the real switch with that address has another callsign than the slot"},
    {"atlas-dnic-differs", false, FindingCommand::Atlas,
     "the real switch's site has a DNIC other than the interface's"},
    {"atlas-link-not-mirrored", true, FindingCommand::Atlas,
     "a link joins a switch to the interface slot, but the neighbour map has no link back"},
    {"atlas-q-differs", true, FindingCommand::Atlas,
     "the mirrored link exists but its Q factor differs"},
    {"atlas-digi-differs", false, FindingCommand::Atlas,
     "the mirrored link exists but its digipeater differs"},
    {"atlas-address-clash", true, FindingCommand::Atlas,
     "two real switches in different maps share an address (ASCII case ignored)"},
};

// Being constexpr and not consteval, it serves the FindingCode constructor and also callers that
// have a code only at run time. The match is exact: neither "dead" nor "Dead-End" finds
// "dead-end".
constexpr bool isFindingCode(std::string_view code)
{
    // The scan does not rely on any order, so rows can stay grouped by subject and a new one can
    // go anywhere.
    for (const FindingCodeRow& row : kFindingCodes)
        if (code == std::string_view(row.code))
            return true;
    return false;
}

// A code as the checks give it: only a code of the table compiles.
struct FindingCode {
    // Not being explicit, it lets a call pass a bare literal such as "dead-end" for a FindingCode
    // parameter. consteval makes the compiler run it, so a code put together at run time cannot
    // become a FindingCode.
    consteval FindingCode(const char* code) : text(code)
    {
        // A throw that is reached cannot be part of a constant expression, so an unknown code is a
        // compile error and no exception arises at run time.
        if (!isFindingCode(code))
            throw "a finding code needs its row in kFindingCodes (compile/findingcodes.h)";
    }
    // Borrowed, not copied. The constructed value must be a constant, so the pointer leads to
    // static storage, such as a literal, and does not dangle.
    const char* text;
};

}  // namespace kestrel
