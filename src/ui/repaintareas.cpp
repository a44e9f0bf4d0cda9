/*
 * Computes the pixel rectangles that the parts of the map paint and, by comparing the drawing and
 * editor state with a stored record, the rectangles a change makes stale. The area functions
 * convert map units to pixels and add a margin; the comparison helpers append old and new areas to
 * one list and then overwrite the record. Each call of ShownScene::changes brings the record up to
 * date, so its result has to be painted: the next call does not report the same change again.
 */
#include "ui/repaintareas.h"

#include <algorithm>
#include <cmath>

#include <QLineF>

#include "model/document.h"
#include "ui/units.h"

namespace kestrel {

namespace {

constexpr qreal kTwips = kTwipsPerPixel;

// Normalizing comes first because a line may run right to left: from x 100 to 40 the width is -60,
// and the margin would be taken off instead of added. Normalized and grown by 2, it spans 38 to
// 102.
QRectF grown(const QRectF& r, qreal by) { return r.normalized().adjusted(-by, -by, by, by); }

bool same(const RectF& a, const RectF& b)
{
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

bool shownAt(const IconElement& e) { return e.visible; }
bool shownAt(const LabelElement& e) { return e.visible; }
bool shownAt(const LineElement&) { return true; }

void addArea(const IconElement& e, std::vector<QRectF>& out) { out.push_back(iconArea(e.rect())); }
void addArea(const LabelElement& e, std::vector<QRectF>& out) { out.push_back(labelArea(e.rect())); }
void addArea(const LineElement& e, std::vector<QRectF>& out) { addLineAreas(e, out); }

// The old and new areas of the elements of one table (index 0 unused) that differ from the
// record, which then holds the table as it is now.
template <typename Element, typename Now>
bool tableChanges(std::vector<Element>& shown, std::size_t count, Now now, std::vector<QRectF>& out)
{
    // The list may already hold areas of other tables, so the result is judged by its growth; a
    // change to an element hidden before and after updates the record but returns false.
    const std::size_t before = out.size();
    const std::size_t n = std::max(shown.size(), count);
    // Slot 0 must exist before the loop, so that with an empty record the first push_back lands at
    // index 1.
    shown.resize(std::max<std::size_t>(shown.size(), 1));
    for (std::size_t i = 1; i < n; ++i) {
        // The table has shrunk: the element is gone and only its old area needs painting. The
        // record is cut to size after the loop, since its tail is still read here.
        if (i >= count) {
            if (shownAt(shown[i]))
                addArea(shown[i], out);
            continue;
        }
        Element e = now(i);
        if (i < shown.size()) {
            if (shown[i] == e)
                continue;
            if (shownAt(shown[i]))
                addArea(shown[i], out);
            shown[i] = std::move(e);
        } else {
            shown.push_back(std::move(e));
        }
        if (shownAt(shown[i]))
            addArea(shown[i], out);
    }
    shown.resize(std::max<std::size_t>(count, 1));
    return out.size() != before;
}

// A shape shown in at most one place.
void shapeChanges(std::optional<RectF>& shown, std::optional<RectF> now, QRectF (*area)(const RectF&),
                  std::vector<QRectF>& out)
{
    // Unchanged means absent both times, or present both times with the same rectangle.
    if (shown.has_value() == now.has_value() && (!now || same(*shown, *now)))
        return;
    if (shown)
        out.push_back(area(*shown));
    if (now)
        out.push_back(area(*now));
    shown = now;
}

// Shapes shown in several places at once (the drag frames, the selection outlines).
void shapesChanges(std::vector<RectF>& shown, const std::vector<RectF>& now,
                   QRectF (*area)(const RectF&), std::vector<QRectF>& out)
{
    // The four-iterator form also compares the lengths. One differing shape, or another order,
    // adds the areas of all the old and all the new shapes.
    if (std::equal(shown.begin(), shown.end(), now.begin(), now.end(),
                   [](const RectF& a, const RectF& b) { return same(a, b); }))
        return;
    for (const RectF& r : shown)
        out.push_back(area(r));
    for (const RectF& r : now)
        out.push_back(area(r));
    shown = now;
}

// A hidden shape counts as absent, so a rectangle that changes while hidden causes no repaint.
std::optional<RectF> shownIf(bool visible, const RectF& r)
{
    return visible ? std::optional<RectF>(r) : std::nullopt;
}

}  // namespace

QRectF drawingPixels(const RectF& r)
{
    return QRectF(r.left / kTwips, r.top / kTwips, r.width / kTwips, r.height / kTwips);
}

QRectF iconArea(const RectF& icon) { return grown(drawingPixels(icon), 2); }

QRectF labelArea(const RectF& label) { return grown(drawingPixels(label), 2); }

QRectF lineArea(const LineElement& line)
{
    return grown(QRectF(QPointF(line.x1 / kTwips, line.y1 / kTwips),
                        QPointF(line.x2 / kTwips, line.y2 / kTwips)),
                 line.width / 2.0 + 2);
}

void addLineAreas(const LineElement& line, std::vector<QRectF>& out)
{
    addLinePairAreas(line, line, out);
}

void addLinePairAreas(const LineElement& was, const LineElement& now, std::vector<QRectF>& out)
{
    // A long slanting line crosses little of its bounding box: it is covered by the boxes of
    // short pieces of it instead, each piece of the old line with the same piece of the new.
    constexpr qreal kPiece = 192;
    const QPointF a(was.x1 / kTwips, was.y1 / kTwips), b(was.x2 / kTwips, was.y2 / kTwips);
    const QPointF c(now.x1 / kTwips, now.y1 / kTwips), e(now.x2 / kTwips, now.y2 / kTwips);
    const qreal length = std::max(QLineF(a, b).length(), QLineF(c, e).length());
    // The longer of the two lines sets the count: 500 pixels give int(2.6) + 1 = 3 pieces. A
    // length that is not finite cannot be converted to int and gets a single piece.
    const int pieces = std::isfinite(length) ? std::clamp(int(length / kPiece) + 1, 1, 256) : 1;
    const qreal reach = std::max(was.width, now.width) / 2.0 + 2;
    for (int k = 0; k < pieces; ++k) {
        // Both lines are cut at the same fractions, and each piece ends where the next begins, so
        // no gap is left between the boxes.
        const qreal from = qreal(k) / pieces, to = qreal(k + 1) / pieces;
        const QRectF piece = QRectF(a + (b - a) * from, a + (b - a) * to).normalized().united(
            QRectF(c + (e - c) * from, c + (e - c) * to).normalized());
        out.push_back(grown(piece, reach));
    }
}

bool lineMeets(const LineElement& line, const QRectF& area)
{
    // The line's middle against the area grown by the line's reach (Liang and Barsky's
    // clipping: the part of the line inside is empty or not).
    const qreal reach = line.width / 2.0 + 2;
    const QRectF r = area.adjusted(-reach, -reach, reach, reach);
    const qreal x1 = line.x1 / kTwips, y1 = line.y1 / kTwips;
    const qreal dx = line.x2 / kTwips - x1, dy = line.y2 / kTwips - y1;
    qreal from = 0, to = 1;
    // One entry for each edge, left, right, top and bottom: the point at fraction t of the line is
    // on the inner side of edge k when p[k] * t <= q[k].
    const qreal p[4] = {-dx, dx, -dy, dy};
    const qreal q[4] = {x1 - r.left(), r.right() - x1, y1 - r.top(), r.bottom() - y1};
    for (int k = 0; k < 4; ++k) {
        // The line runs parallel to this edge, so there is no crossing to divide for: it lies
        // wholly outside or the edge does not limit it. A line of zero length takes this branch
        // four times and is tested as a point.
        if (p[k] == 0) {
            if (q[k] < 0)
                return false;
            continue;
        }
        const qreal t = q[k] / p[k];
        // A negative p means the line enters across this edge, a positive one that it leaves. For
        // x from 0 to 100 and edges at 20 and 50, the part inside runs from 0.2 to 0.5.
        if (p[k] < 0)
            from = std::max(from, t);
        else
            to = std::min(to, t);
        if (from > to)
            return false;
    }
    return true;
}

QRectF shapeArea(const RectF& r) { return grown(drawingPixels(r), 2); }

QRectF buildFrameArea(const RectF& frame)
{
    // The margin is 2 + 2 + 1 = 5 pixels on each side.
    return grown(drawingPixels(frame), kBuildFrameOutset + kBuildFramePen + 1);
}

QRectF selectionArea(const RectF& icon)
{
    // The margin is 3 + 1.5 + 1 = 5.5 pixels on each side.
    return grown(drawingPixels(icon), kSelectionOutset + kSelectionPen + 1);
}

std::optional<std::vector<QRectF>> ShownScene::changes(const Document& doc,
                                                       const EditorState& state,
                                                       bool hoverLabels, bool qFactors)
{
    const Drawing& d = doc.drawing;
    // Must be worked out before the members below are overwritten. It does not return early,
    // because the rest of the record has to be updated for the next call as well.
    const bool whole = !known_ || zOrder_ != d.zOrder || width_ != d.width || height_ != d.height;
    known_ = true;
    zOrder_ = d.zOrder;
    width_ = d.width;
    height_ = d.height;

    std::vector<QRectF> out;
    // The picture is compared as the editor state shows it, so a change of that state alone, with
    // the drawing untouched, still counts as a change of the icon.
    tableChanges(icons_, d.icons.size(), [&](std::size_t i) {
        IconElement e = d.icons[i];
        e.picture = state.pictureOf(static_cast<int>(i), e.picture);
        return e;
    }, out);
    tableChanges(labels_, d.labels.size(), [&](std::size_t i) { return d.labels[i]; }, out);
    const bool linesMoved = tableChanges(lines_, d.lines.size(), [&](std::size_t i) {
        LineElement e = d.lines[i];
        e.color = state.lineColor(static_cast<int>(i), e.color);
        return e;
    }, out);
    // The Q factors sit on white patches at the lines' middles, over whatever is there.
    std::vector<float> q;
    // Link k is paired with line k, and the smaller count bounds the loop; an empty line table
    // gives -1 and no rounds.
    if (qFactors)
        for (int k = 1; k <= std::min<int>(doc.model.linkCount, static_cast<int>(d.lines.size()) - 1); ++k)
            q.push_back(doc.model.links[k].q);
    // A moved line may carry its patch along even when the values are equal. With the factors off
    // the record becomes empty, so switching them on with links present differs and repaints
    // everything.
    const bool qMoved = qFactors && (linesMoved || q != q_);
    q_ = std::move(q);

    if (hoverLabels && state.hoverCallsign != hoverCallsign_)
        out.push_back(shapeArea(kHoverCallsignRect));
    if (hoverLabels && state.hoverAddress != hoverAddress_)
        out.push_back(shapeArea(kHoverAddressRect));
    hoverCallsign_ = state.hoverCallsign;
    hoverAddress_ = state.hoverAddress;

    const std::optional<LineElement> newLine =
        state.mapMode == MapMode::DrawingLink ? std::optional<LineElement>(state.newLine)
                                              : std::nullopt;
    if (newLine != newLine_) {
        // The line follows the pointer from where it started: each piece once for both places.
        if (newLine_ && newLine && newLine_->x1 == newLine->x1 && newLine_->y1 == newLine->y1) {
            addLinePairAreas(*newLine_, *newLine, out);
        } else {
            // The line has just appeared, vanished or started elsewhere, so its pieces do not
            // correspond and each place is covered by itself.
            if (newLine_)
                addLineAreas(*newLine_, out);
            if (newLine)
                addLineAreas(*newLine, out);
        }
        newLine_ = newLine;
    }

    std::vector<RectF> outlines;
    // Numbers outside the icon table and hidden icons get no outline. The rectangles come from the
    // icons as they are now, so moving a selected icon also repaints its outline.
    for (int s : state.selection)
        if (s >= 1 && s < static_cast<int>(d.icons.size()) && d.icons[s].visible)
            outlines.push_back(d.icons[s].rect());
    shapesChanges(outlines_, outlines, selectionArea, out);
    shapesChanges(dragFrames_, state.dragFrames, shapeArea, out);
    shapeChanges(slotMarker_, shownIf(state.slotMarkerVisible, state.slotMarker), shapeArea, out);
    shapeChanges(rubberBand_, shownIf(state.rubberBandVisible, state.rubberBand), shapeArea, out);
    shapeChanges(buildFrame_, shownIf(state.buildFrameVisible, state.buildFrame), buildFrameArea,
                 out);
    // Decided only now, with every record updated. No value asks for a full repaint, whereas an
    // empty list means that nothing differs.
    if (whole || qMoved)
        return std::nullopt;
    return out;
}

}  // namespace kestrel
