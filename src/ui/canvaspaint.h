#pragma once
// The parts of the canvas's painting that the kept icons (iconlayers) paint beneath an icon as
// well, so both paint them alike. All in pixels of the drawing, the zoom on the painter.

#include <QPainter>
#include <QRegion>
#include <optional>

#include "model/drawing.h"

namespace kestrel {

struct DrawOptions;
struct EditorState;

// The two framed hover labels at their fixed places, where they reach into `exposed`.
void paintHoverBoxes(QPainter& p, const DrawOptions& options, const EditorState* state,
                     const QRegion* exposed);
// `font` is made at the first label painted.
void paintLabel(QPainter& p, const LabelElement& label, const DrawOptions& options,
                std::optional<QFont>& font);
void paintLine(QPainter& p, const LineElement& line, std::uint32_t color);
// The grid's dots within `exposed` (the whole board without it).
void paintGrid(QPainter& p, const Drawing& d, float spacing, const QRegion* exposed);

}  // namespace kestrel
