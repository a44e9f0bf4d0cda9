#pragma once
// Where each part of the map window's picture paints, in pixels of the drawing at zoom 1 (15
// map units to the pixel): its rectangle grown by what pens, round caps and smoothing add. The
// canvas paints an exposed area with every part whose area reaches into it, and after a change
// repaints the old and the new area of every part that differs, so both use these same areas.

#include <QRectF>
#include <optional>
#include <string>
#include <vector>

#include "editor/editorstate.h"
#include "model/drawing.h"

namespace kestrel {

class Document;

// The build frame is drawn this far outside the icon, its pen included.
inline constexpr qreal kBuildFrameOutset = 2.0;
inline constexpr qreal kBuildFramePen = 2.0;
// A selected node's outline, just outside its icon.
inline constexpr qreal kSelectionOutset = 3.0;
inline constexpr qreal kSelectionPen = 1.5;

QRectF drawingPixels(const RectF& r);
QRectF iconArea(const RectF& icon);
QRectF labelArea(const RectF& label);
QRectF lineArea(const LineElement& line);
// Whether the line paints anything within `area` (more closely than its bounding area).
bool lineMeets(const LineElement& line, const QRectF& area);
// The same line covered more closely, by the areas of short pieces of it.
void addLineAreas(const LineElement& line, std::vector<QRectF>& out);
// Two places of one line, piece by piece: each area covers a piece of both.
void addLinePairAreas(const LineElement& was, const LineElement& now, std::vector<QRectF>& out);
// The hover boxes, the slot marker, the drag frames and the rubber band: a thin pen on the
// rectangle.
QRectF shapeArea(const RectF& r);
QRectF buildFrameArea(const RectF& frame);
QRectF selectionArea(const RectF& icon);

// What the canvas last asked to be painted: the drawing as the window shows it (ghost frames and
// trace or selection colours applied) and the editor's passing shapes.
class ShownScene {
public:
    // Records what `doc` and `state` paint now and returns the old and the new area of every part
    // that differs from the last record: an icon, label or line that moved, changed or came or
    // went, a hover box whose text changed, a passing shape. Nothing (repaint everything) the
    // first time, or when the drawing order or the board changed, or when the shown Q factors
    // may have moved or changed.
    std::optional<std::vector<QRectF>> changes(const Document& doc, const EditorState& state,
                                               bool hoverLabels, bool qFactors);
    // The next call repaints everything.
    void forget() { known_ = false; }

private:
    bool known_ = false;
    std::vector<IconElement> icons_;
    std::vector<LabelElement> labels_;
    std::vector<LineElement> lines_;
    std::vector<ElementRef> zOrder_;
    float width_ = 0, height_ = 0;
    std::vector<float> q_;
    std::string hoverCallsign_, hoverAddress_;
    std::optional<LineElement> newLine_;
    std::vector<RectF> outlines_, dragFrames_;
    std::optional<RectF> slotMarker_, rubberBand_, buildFrame_;
};

}  // namespace kestrel
