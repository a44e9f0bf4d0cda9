#pragma once
// Reading a JSON document strictly, as the model's document readers do: a syntax fault, a key
// given twice or nesting deeper than 16 comes back with the JSON path of the value
// ("$.sites[3].name") and its line and column; the typed readers below refuse a value of the
// wrong kind or beyond the map's range by throwing a JsonFault with its path, so a reader is
// written as if every value were right and catches once.
//
// Internal to the model (nlohmann-json is linked by the model alone): the document readers
// include it, nothing outside the model does.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kestrel {

using Json = nlohmann::json;

struct JsonFault {
    std::string path;  // "$.sites[3].x"
    std::string what;  // "must be a number, not text"
};

// Parses `text` into `root`; the fault when it is no JSON document.
std::optional<JsonFault> parseJsonStrictly(std::string_view text, Json& root);

[[noreturn]] void refuse(const std::string& path, std::string what);

// ".name", or ["odd key"] for a key that is no plain name; `path` with that step.
std::string keyStep(const std::string& key);
std::string keyPath(const std::string& path, const char* key);

// What a value is, for a message: "text", "a number", "a list"...
const char* typeName(const Json& v);

// An object holding exactly `keys`, and maybe the `optional` ones; `what` names the object in
// the message ("a site").
void checkObject(const Json& v, const std::string& path, const char* what,
                 std::span<const char* const> keys, std::span<const char* const> optional = {});

// Text of the map's code page (Windows-1252), one line: a character the code page lacks or a
// line break is refused.
std::string readText(const Json& v, const std::string& path);

// As the map reader takes a number: to double, then to single; beyond the single's range is
// refused.
float readSingle(const Json& v, const std::string& path);

// A whole number from `low` to `high`.
std::int16_t readInteger(const Json& v, const std::string& path, long low = -32768,
                         long high = 32767);

}  // namespace kestrel
