/*
 * Gathers the fixed wording of menus, questions and messages as compile-time constants. Each
 * constant points to a string literal, which lives as long as the program and must not be freed or
 * modified. As inline variables they can be included from several source files and still have one
 * definition.
 */
#pragma once
// Texts users see, exactly as written (blanks, line breaks, misspellings and all): do not correct them.

namespace kestrel::fixedtext {

// Menu titles, with their leading blanks.
inline constexpr const char* kEditMenu = "   &Edit";
inline constexpr const char* kCompileMenu = "     &Compile";

// Questions.
inline constexpr const char* kDiscardChanges =
    "Current map not Saved.  Changes will be\r\nlost.  Do you want to continue?";
inline constexpr const char* kDeleteSite = "Do you reall want to delete this site?";
inline constexpr const char* kDeleteUser = "Do you reall want to delete this User?";
inline constexpr const char* kDeleteGhost = "Do you reall want to delete this Ghost?";
inline constexpr const char* kDeleteMap = "Do you reall want to delete this map?";
inline constexpr const char* kDeleteSingleNode = "Do you reall want to delete this switch?";
inline constexpr const char* kDeleteSiteLinks = "All links connected to this site will be deleted";
// Followed by "callsign/address", then kDeleteSwitchAfter.
inline constexpr const char* kDeleteSwitchBefore = "Do you reall want to delete ";
// Opens with a blank before the question mark, so none is added after the address: the joined text
// reads "delete A/B ?" and then breaks the line.
inline constexpr const char* kDeleteSwitchAfter =
    " ?\r\nAll links connected to this switch will be deleted";
// The adjacent literals join into one string, so the \r\n at the end of the first two is what
// separates the lines.
inline constexpr const char* kEmptyAddress =
    "No address specified, this will cause this switch to be deleted.\r\n"
    "Are you sure you want this switch deleted?\r\n"
    "All links from this switch will also be deleted";

// Messages.
inline constexpr const char* kOldLayout =
    "Map file is currently a old format.  It will be saved\r\nin the new format";
inline constexpr const char* kCannotDeleteLine = "Internal NODEWARD error, can not delete line";
inline constexpr const char* kDuplicateLink = "Duplicate link not allowed";
inline constexpr const char* kSiteOutsideBoard = "Site can not be placed outsite map boarder.";
inline constexpr const char* kLabelOutsideBoard =
    "Site label can not be placed outsite map boarder.";

}  // namespace kestrel::fixedtext
