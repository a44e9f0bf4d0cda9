// Any bytes handed to the network document reader (what `import` reads): no crash, no read out
// of bounds; a refused document leaves the model as it was, with a problem that names a JSON
// path; a document that was read gives a model that satisfies the invariants, whose map the map
// reader takes, and whose own document reads back to the same map.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "model/invariants.h"
#include "model/mapfile.h"
#include "model/network.h"
#include "model/networkdoc.h"

namespace {

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "document reader: %s\n", why.c_str());
    std::abort();
}

kestrel::NetworkModel& model(int which)
{
    static auto models = std::make_unique<kestrel::NetworkModel[]>(2);
    return models[which];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kestrel;
    NetworkModel& m = model(0);
    resetModel(m);
    // What a refused document must leave alone.
    m.siteCount = 1;
    m.sites[1].name = "KEPT";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const NetworkDocumentRead r = readNetworkDocument(text, m);
    if (!r.ok) {
        if (r.problem.rfind("$", 0) != 0)
            fail("the problem names no path: " + r.problem);
        if (m.siteCount != 1 || m.linkCount != 0 || m.sites[1].name != "KEPT")
            fail("a refused document changed the model");
        return 0;
    }
    if (const std::string v = modelInvariantViolation(m); !v.empty())
        fail("the document read breaks an invariant: " + v);
    const std::string map = mapFileText(m);
    NetworkModel& again = model(1);
    resetModel(again);
    std::istringstream in(map, std::ios::binary);
    if (const MapReadResult read = readMapStream(in, again, "fuzz.map"); !read.ok)
        fail("the map of a document read can not be read: " + read.message);
    resetModel(again);
    if (const NetworkDocumentRead back = readNetworkDocument(networkDocumentText(m), again);
        !back.ok)
        fail("the model's own document is refused: " + back.problem);
    if (mapFileText(again) != map)
        fail("the model's own document reads back as another map");
    return 0;
}
