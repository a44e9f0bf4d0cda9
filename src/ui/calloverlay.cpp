/*
 * Computes two views of a map's calls and paints them over the drawing: the routes from one
 * switch, and the calls lost when a site or link fails. The call model is built on first use and
 * dropped at any change of the document, after which an open view is computed again. walkSource()
 * and analyse() store their results in members, because paint() is const and draws from those
 * alone. In the second view, clicks gather elements that are taken to fail together. Site and link
 * numbers start at 1, and 0 stands for none.
 */
#include "ui/weakspotscale.h"
#include "ui/calloverlay.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "editor/mapeditor.h"
#include "model/maintenance.h"
#include "ui/text1252.h"
#include "ui/units.h"

namespace kestrel {

namespace {

// Overlay colours: distinct from the specified link colours (green, red, purple, black).
const QColor kTree(30, 100, 255, 200);
// The fourth number is the opacity; below 255, the drawing still shows through a mark.
const QColor kHovered(255, 140, 0, 230);
const QColor kLoop(220, 0, 0, 230);
const QColor kDeadEnd(200, 0, 200, 230);
const QColor kUnbuilt(120, 120, 120, 200);
const QColor kDelivered(0, 160, 60, 220);
const QColor kFailed(0, 0, 0, 230);

constexpr int kTooltipLines = 24;

}  // namespace

QColor callTreeColour() { return kTree; }
QColor hoveredCallColour() { return kHovered; }
QColor failedElementColour() { return kFailed; }

QColor callEndColour(CallEnd e)
{
    switch (e) {
    case CallEnd::Delivered:
        return kDelivered;
    case CallEnd::Loop:
        return kLoop;
    case CallEnd::DeadEnd:
        return kDeadEnd;
    case CallEnd::Unbuilt:
        return kUnbuilt;
    }
    // Reached only by a value that matches none of the cases.
    return kUnbuilt;
}

CallOverlay::CallOverlay(Document& doc, QObject* parent) : QObject(parent), doc_(doc)
{
    // Any change of the map makes the views follow it; an open view is recomputed at once.
    changes_ = doc_.subscribe([this](const DocumentChange&) {
        // Must come before rebuild(), which would otherwise work from the model of the map before
        // the change.
        calls_.reset();
        if (active())
            rebuild();
    });
}

CallOverlay::~CallOverlay() = default;

// The reference holds only until the next change of the document, which destroys the model; fetch
// it again rather than keep it.
const CallModel& CallOverlay::model()
{
    if (!calls_)
        calls_ = std::make_unique<CallModel>(
            doc_.model, CallModelSettings{.inputFolder = documentFolder(doc_),
                                          .allowTextsOutside = doc_.allowTextsOutside});
    return *calls_;
}

std::vector<SwitchRef> CallOverlay::switches() { return model().switches(); }

bool CallOverlay::showRoutes(SwitchRef from)
{
    const CallModel& m = model();
    // The index is checked before it is used on the sites. A single-node site is replaced by the
    // switch its slot leads to, so the routes shown are that switch's.
    if (siteIndexValid(doc_.model, from.site) && isSingleNode(doc_.model.sites[from.site].kind))
        from = m.hopTarget({from.site, from.slot});
    // Nothing has been changed up to here, so a refused switch leaves the current view as it was.
    if (!m.built(from))
        return false;
    mode_ = Mode::Routes;
    // Set before walkSource(), which picks the walks by it.
    source_ = from;
    hovered_ = 0;
    walkSource();
    emit changed();
    return true;
}

// The maximum is taken over sites and links together, so both are drawn on one scale. It is 0 when
// no failure loses a call.
int CallOverlay::mostLost() const
{
    int most = 0;
    for (const FailureImpact& f : impacts_)
        most = std::max(most, static_cast<int>(f.lost.size()));
    return most;
}

void CallOverlay::showWeakSpots()
{
    mode_ = Mode::WeakSpots;
    failed_.clear();
    lostNow_.clear();
    analyse();
    emit changed();
}

void CallOverlay::close()
{
    // Without this, closing twice would announce a change that did not happen.
    if (mode_ == Mode::Off)
        return;
    mode_ = Mode::Off;
    walks_.clear();
    failed_.clear();
    lostNow_.clear();
    hovered_ = 0;
    emit changed();
}

void CallOverlay::rebuild()
{
    if (mode_ == Mode::Routes) {
        // The switch shown may be gone or no longer built after the change. close() announces the
        // change itself, hence the return.
        if (!model().built(source_)) {
            close();
            return;
        }
        walkSource();
    } else if (mode_ == Mode::WeakSpots) {
        // Indices may have moved: start the analysis afresh.
        failed_.clear();
        lostNow_.clear();
        analyse();
    }
    emit changed();
}

void CallOverlay::walkSource()
{
    walks_.clear();
    for (const CallPath& p : model().walks())
        if (p.from == source_)
            walks_.push_back(p);
}

void CallOverlay::analyse()
{
    const CallModel& m = model();
    impacts_ = m.singleFailures();
    // One entry more than there are links, so that a link's number is its index: 3 links give
    // entries 0 to 3, with 0 unused. Sites are counted the same way.
    lostByLink_.assign(static_cast<std::size_t>(doc_.model.linkCount) + 1, 0);
    lostBySite_.assign(static_cast<std::size_t>(doc_.model.siteCount) + 1, 0);
    for (const FailureImpact& f : impacts_) {
        auto& v = f.element.kind == ElementKind::Link ? lostByLink_ : lostBySite_;
        if (f.element.index >= 0 && f.element.index < static_cast<int>(v.size()))
            v[f.element.index] = static_cast<int>(f.lost.size());
    }
    // Worked out for the failed elements as one set, not added up from the single failures, whose
    // lost calls may overlap.
    lostNow_ = failed_.empty() ? std::vector<CallPair>{}
                               : m.lostUnder(Failures(doc_.model, failed_));
}

// Lists a link once however many walks share it: links 4, 7 and 4, 9 give 4, 7, 9. The tree colour
// is translucent, so drawing a shared link twice would make it look stronger than the others.
std::vector<int> CallOverlay::treeLinks() const
{
    std::vector<int> links;
    for (const CallPath& p : walks_)
        for (int l : p.links)
            if (l != 0 && std::find(links.begin(), links.end(), l) == links.end())
                links.push_back(l);
    return links;
}

int CallOverlay::lostByLink(int link) const
{
    // A number out of range counts as losing nothing, which also covers the time before the first
    // analysis, when the list is empty.
    return link >= 0 && link < static_cast<int>(lostByLink_.size()) ? lostByLink_[link] : 0;
}

int CallOverlay::lostBySite(int site) const
{
    return site >= 0 && site < static_cast<int>(lostBySite_.size()) ? lostBySite_[site] : 0;
}

int CallOverlay::siteAt(float x, float y) const
{
    const MapTarget t = targetAt(doc_.drawing, x, y);
    // Icons that are not sites of the model give 0, which callers use as false.
    return t.type == MapTarget::Icon && siteIndexValid(doc_.model, t.index) ? t.index : 0;
}

int CallOverlay::linkAt(float x, float y) const
{
    const int l = findLinkNear(doc_.model, doc_.drawing, x, y);
    return l >= 1 && l <= doc_.model.linkCount ? l : 0;
}

QString CallOverlay::weakTooltip(const NetworkElement& e) const
{
    const NetworkModel& m = doc_.model;
    QString text = fromBytes(elementText(m, e));
    const auto it = std::find_if(impacts_.begin(), impacts_.end(),
                                 [&](const FailureImpact& f) { return f.element == e; });
    // An element without an entry among the single failures is reported as harmless to calls.
    if (it == impacts_.end())
        return text + QStringLiteral(": its failure loses no call");
    text += QStringLiteral(": its failure loses %1 call%2")
                .arg(it->lost.size())
                .arg(it->lost.size() == 1 ? "" : "s");
    int shown = 0;
    for (const CallPair& c : it->lost) {
        // With 30 lost calls, 24 are listed, then the 25th pass writes "... and 6 more" and stops.
        // Exactly 24 are listed without such a line.
        if (++shown > kTooltipLines) {
            text += QStringLiteral("\n  ... and %1 more").arg(it->lost.size() - kTooltipLines);
            break;
        }
        text += QStringLiteral("\n  ") + fromBytes(callPairText(m, c));
    }
    return text;
}

QString CallOverlay::lostText() const
{
    const NetworkModel& m = doc_.model;
    QString text = QStringLiteral("Failed for the analysis:");
    for (const NetworkElement& e : failed_)
        text += QStringLiteral(" ") + fromBytes(elementText(m, e)) + QStringLiteral(";");
    text += QStringLiteral("\n%1 call%2 lost").arg(lostNow_.size()).arg(lostNow_.size() == 1 ? "" : "s");
    int shown = 0;
    for (const CallPair& c : lostNow_) {
        if (++shown > kTooltipLines) {
            text += QStringLiteral("\n  ... and %1 more").arg(lostNow_.size() - kTooltipLines);
            break;
        }
        text += QStringLiteral("\n  ") + fromBytes(callPairText(m, c));
    }
    return text;
}

// The result tells whether a view is open, not whether something lies under the pointer; over
// empty ground the tooltip is set to an empty text.
bool CallOverlay::hover(float x, float y, QString* tooltip)
{
    if (!active())
        return false;
    QString tip;
    if (mode_ == Mode::Routes) {
        const int site = siteAt(x, y);
        int hovered = 0;
        for (const CallPath& p : walks_) {
            if (p.destination != site)
                continue;
            hovered = site;
            const int k = model().switchIndex(source_);
            tip = fromBytes(destinationRoutesText(doc_.model, model().table(k).routes[site],
                                                  site, &p))
                      .trimmed();
        }
        // Announced only when the hovered destination changes, so moving within one icon does not
        // repaint the map.
        if (hovered != hovered_) {
            hovered_ = hovered;
            emit changed();
        }
    } else {
        // Sites are tried before links, as in click(), so the tooltip names the element a click
        // would take.
        if (const int site = siteAt(x, y))
            tip = weakTooltip({ElementKind::Site, site});
        else if (const int link = linkAt(x, y))
            tip = weakTooltip({ElementKind::Link, link});
    }
    if (tooltip)
        *tooltip = tip;
    return true;
}

bool CallOverlay::click(float x, float y, QString* tooltip)
{
    if (!active())
        return false;
    if (mode_ == Mode::Routes) {
        // A click on a slot of a switch shows that switch's routes instead.
        if (const int site = siteAt(x, y)) {
            const IconElement& icon = doc_.drawing.icons[site];
            // The slot is looked up relative to the icon's corner, not the map's.
            const int slot = slotAtPoint(doc_.model, site, x - icon.left, y - icon.top);
            if (slotIndexValid(slot))
                showRoutes({site, slot});
        }
        // A switch that is not built is refused by showRoutes() and the old view stays; either way
        // the tooltip is that of the view now shown.
        return hover(x, y, tooltip);
    }
    NetworkElement e;
    if (const int site = siteAt(x, y))
        e = {ElementKind::Site, site};
    else if (const int link = linkAt(x, y))
        e = {ElementKind::Link, link};
    else
        return true;
    // A second click takes the element out again: link 4, site 2, link 4 leaves only site 2. A
    // click on empty ground returned above, with the set and the tooltip unchanged.
    const auto it = std::find(failed_.begin(), failed_.end(), e);
    if (it != failed_.end())
        failed_.erase(it);
    else
        failed_.push_back(e);
    // Only the combined loss is computed again; the single failures do not depend on what was
    // clicked.
    lostNow_ = failed_.empty() ? std::vector<CallPair>{}
                               : model().lostUnder(Failures(doc_.model, failed_));
    if (tooltip)
        *tooltip = failed_.empty() ? QString() : lostText();
    emit changed();
    return true;
}

void CallOverlay::paint(QPainter& p, qreal zoom) const
{
    if (!active())
        return;
    const Drawing& d = doc_.drawing;
    const NetworkModel& m = doc_.model;
    // Positions are in twips and need the conversion to pixels; pen widths are given in pixels at
    // zoom 1 and are multiplied by the zoom alone.
    const qreal scale = zoom / kTwipsPerPixel;
    auto at = [&](float x, float y) { return QPointF(x * scale, y * scale); };
    auto line = [&](int l, const QColor& c, qreal width, Qt::PenStyle style = Qt::SolidLine) {
        // Walks may contain link 0, and a number may have no line in the drawing; both are passed
        // over.
        if (l < 1 || l >= static_cast<int>(d.lines.size()))
            return;
        const LineElement& e = d.lines[l];
        p.setPen(QPen(c, width * zoom, style, Qt::RoundCap));
        p.drawLine(at(e.x1, e.y1), at(e.x2, e.y2));
    };
    auto ring = [&](int site, const QColor& c, qreal width, Qt::PenStyle style = Qt::SolidLine) {
        if (site < 1 || site >= static_cast<int>(d.icons.size()))
            return;
        const IconElement& i = d.icons[site];
        p.setPen(QPen(c, width * zoom, style));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(at(i.left, i.top), at(i.left + i.width, i.top + i.height)));
    };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (mode_ == Mode::Routes) {
        // The order matters, as later strokes cover earlier ones: the tree, then dashes on walks
        // that loop or get stuck, then the hovered route, then the rings, with the source's last.
        for (int l : treeLinks())
            line(l, kTree, 5);
        for (const CallPath& w : walks_) {
            if (w.end == CallEnd::Loop || w.end == CallEnd::DeadEnd)
                for (int l : w.links)
                    line(l, callEndColour(w.end), 4, Qt::DashLine);
        }
        for (const CallPath& w : walks_)
            if (w.destination == hovered_)
                for (int l : w.links)
                    line(l, kHovered, 7);
        for (const CallPath& w : walks_) {
            ring(w.destination, callEndColour(w.end), w.destination == hovered_ ? 5 : 3);
            // Where a loop turns back or a call is stuck, that site is marked as well.
            if (w.end != CallEnd::Delivered && !w.path.empty())
                ring(w.path.back().site, callEndColour(w.end), 4, Qt::DotLine);
        }
        ring(source_.site, kTree, 6);
    } else {
        // Every element is drawn: one that loses nothing in the neutral colour, so that no
        // link keeps a map colour that reads as a weak spot.
        const int most = mostLost();
        for (int l = 1; l <= m.linkCount; ++l) {
            const int n = lostByLink(l);
            // With a maximum of 8, a link losing 2 calls is 3 + 5 * 2 / 8 = 4.25 wide, one losing
            // 8 is 8, and one losing none is 3. Taking at least 1 avoids dividing by zero when
            // nothing loses a call.
            line(l, weakSpotColour(n, most), 3 + 5.0 * n / std::max(1, most));
        }
        for (int s = 1; s <= m.siteCount; ++s) {
            const int n = lostBySite(s);
            // On the same scale a site losing 2 of 8 gets a ring 4 wide, and one losing none a
            // thinner ring of 2.
            ring(s, weakSpotColour(n, most), n ? 3 + 4.0 * n / std::max(1, most) : 2);
        }
        // Drawn last, so that the dashes of failed elements lie over the scale's colours.
        for (const NetworkElement& e : failed_) {
            if (e.kind == ElementKind::Link)
                line(e.index, kFailed, 4, Qt::DashLine);
            else
                ring(e.index, kFailed, 4, Qt::DashLine);
        }
    }
    p.restore();
}

}  // namespace kestrel
