#pragma once
// The tests' one way to build a document's map by hand. The program itself changes the map
// only through the document's operations; the compiler holds it to that.

#include <memory>

#include "model/document.h"

namespace kestrel {

struct DocumentFixture {
    static NetworkModel& model(Document& doc) { return doc.model_; }
    static Drawing& drawing(Document& doc) { return doc.drawing_; }
};

// Writable views of a document's map, for fixtures.
inline NetworkModel& fixtureModel(Document& doc) { return DocumentFixture::model(doc); }
inline Drawing& fixtureDrawing(Document& doc) { return DocumentFixture::drawing(doc); }
inline const NetworkModel& fixtureModel(const Document& doc) { return doc.model; }
inline const Drawing& fixtureDrawing(const Document& doc) { return doc.drawing; }

// After a fixture filled the model by hand: the map is taken over as if opened, drawn anew
// and with a fresh history, and every view is told.
inline void reloadFixture(Document& doc)
{
    const auto copy = std::make_unique<NetworkModel>(doc.model);
    doc.adoptModel(*copy);
}

}  // namespace kestrel
