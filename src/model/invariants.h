#pragma once
// The structural invariants of the network model: the ones every reader, route search and
// writer indexes by. A map read from any file satisfies them; so does every model the editing
// operations leave behind.
//
// The drawing rules for links (which slot of which kind may take a link end, two different
// sites) are not among them: maps from older versions break them, and everything copes.

#include <string>

#include "model/network.h"

namespace kestrel {

// Empty when the model holds; otherwise a sentence naming the first entry that does not.
std::string modelInvariantViolation(const NetworkModel& model);

}  // namespace kestrel
