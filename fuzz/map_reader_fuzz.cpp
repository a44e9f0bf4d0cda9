// Any bytes handed to the map reader: no crash, no read out of bounds; a refused map leaves the
// model empty with a message; a map that was read satisfies the model's invariants and writes
// out a text that reads back to the same model and the same text.
//
// Singles are written with seven significant digits, so a value read with more digits is
// rounded once by the first save; every text and whole number must come back exactly, and from
// the first save on the model is stable.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "model/invariants.h"
#include "fuzzed_map.h"
#include "model/mapfile.h"
#include "model/network.h"

namespace {

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "map reader: %s\n", why.c_str());
    std::abort();
}

kestrel::Site withoutSingles(kestrel::Site s)
{
    s.matrixQ = s.labelDx = s.labelDy = s.x = s.y = 0;
    return s;
}

kestrel::Link withoutSingles(kestrel::Link l)
{
    l.q = 0;
    return l;
}

// Reads `text` into `model`, which must succeed in the current layout.
void readBack(const std::string& text, kestrel::NetworkModel& model)
{
    kestrel::resetModel(model);
    std::istringstream in(text, std::ios::binary);
    const kestrel::MapReadResult r = kestrel::readMapStream(in, model, "fuzz.map");
    if (!r.ok)
        fail("the written map can not be read back: " + r.message);
    if (r.oldLayout())
        fail("the written map is not in the current layout");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestrel;
    NetworkModel* const model = &fuzz::runModel();
    const MapReadResult r = fuzz::readFuzzedMap(data, size, *model);
    if (!r.ok) {
        if (model->siteCount != 0 || model->linkCount != 0)
            fail("a refused map left entries in the model");
        if (r.message.find("'fuzz.map'") == std::string::npos)
            fail("the message does not name the file: " + r.message);
        if (r.line < 1 || r.message.find("line " + std::to_string(r.line)) == std::string::npos)
            fail("the message does not name the line: " + r.message);
        return 0;
    }
    if (const std::string v = modelInvariantViolation(*model); !v.empty())
        fail("the map read breaks an invariant: " + v);
    const std::string text = mapFileText(*model);
    static auto again = std::make_unique<NetworkModel>();
    readBack(text, *again);
    if (again->siteCount != model->siteCount || again->linkCount != model->linkCount)
        fail("the counts change through write and read");
    for (int i = 1; i <= model->siteCount; ++i)
        if (!(withoutSingles(model->sites[i]) == withoutSingles(again->sites[i])))
            fail("site " + std::to_string(i) + " changes through write and read");
    for (int i = 1; i <= model->linkCount; ++i)
        if (!(withoutSingles(model->links[i]) == withoutSingles(again->links[i])))
            fail("link " + std::to_string(i) + " changes through write and read");
    if (mapFileText(*again) != text)
        fail("a saved map changes when saved again");
    return 0;
}
