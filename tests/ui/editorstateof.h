#pragma once
// The map editor's passing state of the canvas that shows a document, for tests that hold
// only the document.

#include <QApplication>
#include <QWidget>

#include "ui/mapcanvas.h"

namespace kestrel {

inline EditorState& editorStateOf(const Document& doc)
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* c = qobject_cast<MapCanvas*>(w); c && &c->document() == &doc)
            return c->editor().state();
    static EditorState none;  // no canvas shows the document
    return none;
}

}  // namespace kestrel
