#pragma once
// The JSON documents the commands print, in one table: each carries "format": its name (the
// kind and the version of its layout, "kestrel-check/1"), and has its schema (draft 2020-12)
// under docs/schemas/, installed with the package. A test holds the folder and the table to
// each other; the schema tests run the real commands. A new document is one row here, its
// schema, and its validation cases in tests/cli/CMakeLists.txt.

namespace kestrel {

struct JsonFormatRow {
    const char* command;  // the command that prints it
    const char* format;   // the value of its "format" member
    const char* schema;   // its schema's file name under docs/schemas/
};

inline constexpr JsonFormatRow kJsonFormats[] = {
    {"check", "kestrel-check/1", "kestrel-check-1.schema.json"},
    {"verify", "kestrel-verify/1", "kestrel-verify-1.schema.json"},
    {"atlas", "kestrel-atlas/1", "kestrel-atlas-1.schema.json"},
    {"diff", "kestrel-diff/1", "kestrel-diff-1.schema.json"},
    // The network document (model/networkdoc), which import reads back.
    {"export", "kestrel-network/2", "kestrel-network-2.schema.json"},
};

inline constexpr const char* kCheckJsonFormat = kJsonFormats[0].format;
inline constexpr const char* kVerifyJsonFormat = kJsonFormats[1].format;
inline constexpr const char* kAtlasJsonFormat = kJsonFormats[2].format;
inline constexpr const char* kDiffJsonFormat = kJsonFormats[3].format;

}  // namespace kestrel
