/*
 * Draws the legend's sample pictures and lays them out in a dock panel. legendSwatch turns a
 * shape, a colour and a pen width into a small pixmap on white. The LegendPanel constructor calls
 * it through its entry helper, and directly for the weak-spot scale, then places picture and text
 * side by side in a grid. The colours come from the constants and functions the map's drawing
 * uses, so a colour changed there changes here too. All the work happens in the constructor.
 */
#include "ui/legend.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>

#include "model/drawing.h"
#include "ui/calloverlay.h"

namespace kestrel {

namespace {

// These sizes are in logical pixels; legendSwatch multiplies them by the device-pixel ratio for
// the pixmap itself.
constexpr int kSwatchWidth = 44;
constexpr int kSwatchHeight = 18;
constexpr int kScaleWidth = 120;
// The most lost calls the scale's picture stands for; any map's scale runs between the same two
// colours, only the count at its red end differs.
constexpr int kScaleSteps = 12;

// Unpacks a colour stored as 0xRRGGBB and ignores the top eight bits: 0xFF8000 gives red 255,
// green 128, blue 0.
QColor rgb(std::uint32_t c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

}  // namespace

QPixmap legendSwatch(SwatchShape shape, const QColor& colour, qreal width, qreal dpr)
{
    const int w = shape == SwatchShape::Scale ? kScaleWidth : kSwatchWidth;
    // Rounded up so that a fractional ratio loses no edge: at 1.25 the height 18 needs 22.5 device
    // pixels and gets 23. With the ratio set on the pixmap, the drawing below stays in logical
    // pixels.
    QPixmap pm(qCeil(w * dpr), qCeil(kSwatchHeight * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::white);
    QPainter p(&pm);
    const qreal mid = kSwatchHeight / 2.0;
    switch (shape) {
    case SwatchShape::Line:
    case SwatchShape::DashedLine:
        // Map lines are drawn unsmoothed; the call views' marks smoothed, as here.
        p.setRenderHint(QPainter::Antialiasing, shape == SwatchShape::DashedLine);
        p.setPen(QPen(colour, width,
                      shape == SwatchShape::DashedLine ? Qt::DashLine : Qt::SolidLine,
                      Qt::RoundCap));
        // The ends stay 6 pixels inside because a round cap reaches half the pen width further: a
        // pen of 7 adds 3.5.
        p.drawLine(QPointF(6, mid), QPointF(w - 6, mid));
        break;
    case SwatchShape::Ring:
    case SwatchShape::DashedRing: {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(colour, width,
                      shape == SwatchShape::DashedRing ? Qt::DashLine : Qt::SolidLine));
        p.setBrush(Qt::NoBrush);
        // The pen straddles the outline, so half its width and one pixel of margin come off the
        // radius. With a width of 3 this is 9 - 1.5 - 1 = 6.5, and the ink ends one pixel from the
        // edge.
        const qreal r = mid - width / 2 - 1;
        p.drawEllipse(QPointF(w / 2.0, mid), r * 1.4, r);
        break;
    }
    case SwatchShape::Scale: {
        // One band per count of lost calls, from one call (yellow) to the most (red).
        const qreal band = (w - 4.0) / kScaleSteps;
        // Each band is (120 - 4) / 12, about 9.67 pixels wide. The extra half pixel makes
        // neighbours overlap, so no white seam shows at fractional positions.
        for (int k = 1; k <= kScaleSteps; ++k)
            p.fillRect(QRectF(2 + (k - 1) * band, 3, band + 0.5, kSwatchHeight - 6),
                       weakSpotColour(k, kScaleSteps));
        break;
    }
    }
    return pm;
}

LegendPanel::LegendPanel(QWidget* parent) : QDockWidget(QStringLiteral("Legend"), parent)
{
    // The window's saveState and restoreState recognise a dock by this name; changing it loses the
    // stored position.
    setObjectName(QStringLiteral("legendPanel"));
    auto* body = new QWidget;
    auto* grid = new QGridLayout(body);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(3);
    const qreal dpr = devicePixelRatioF();
    int row = 0;
    // Starts a group. Except for the first, an empty row at least 6 pixels high goes before the
    // heading, so a later heading uses up two rows.
    auto heading = [&](const QString& text) {
        auto* l = new QLabel(QStringLiteral("<b>%1</b>").arg(text));
        if (row > 0)
            grid->setRowMinimumHeight(row++, 6);
        grid->addWidget(l, row++, 0, 1, 2);
    };
    // Adds one picture and its text. The row advances only with the second widget, which keeps
    // both on the same row. "single" yields the object names legend_single_swatch and
    // legend_single.
    auto entry = [&](const char* name, SwatchShape shape, const QColor& colour, qreal width,
                     const QString& text) {
        auto* swatch = new QLabel;
        swatch->setObjectName(QStringLiteral("legend_%1_swatch").arg(QLatin1String(name)));
        swatch->setPixmap(legendSwatch(shape, colour, width, dpr));
        auto* label = new QLabel(text);
        label->setObjectName(QStringLiteral("legend_%1").arg(QLatin1String(name)));
        label->setWordWrap(true);
        grid->addWidget(swatch, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(label, row++, 1);
    };

    // The widths are the map's: one pixel for a link alone, three where links share an end.
    heading(QStringLiteral("Links"));
    entry("single", SwatchShape::Line, rgb(kLinkGreen), 1, QStringLiteral("Single link"));
    entry("shared", SwatchShape::Line, rgb(kLinkRed), 3,
          QStringLiteral("Shares an end with another link"));
    entry("digipeater", SwatchShape::Line, rgb(kLinkPurple), 1,
          QStringLiteral("Through a digipeater"));
    entry("selected", SwatchShape::Line, rgb(kLinkSelected), 1, QStringLiteral("Selected link"));
    entry("traced", SwatchShape::Line, rgb(kLinkTrace), 1,
          QStringLiteral("Followed by a traced build"));

    heading(QStringLiteral("Route view"));
    entry("tree", SwatchShape::Line, callTreeColour(), 5,
          QStringLiteral("Used by the switch's calls"));
    entry("delivered", SwatchShape::Ring, callEndColour(CallEnd::Delivered), 3,
          QStringLiteral("Delivered: the call reaches its destination"));
    entry("loop", SwatchShape::DashedLine, callEndColour(CallEnd::Loop), 4,
          QStringLiteral("Loop: the call comes back to a switch it passed"));
    entry("dead_end", SwatchShape::DashedLine, callEndColour(CallEnd::DeadEnd), 4,
          QStringLiteral("Dead end: a switch has no route onward"));
    entry("unbuilt", SwatchShape::Ring, callEndColour(CallEnd::Unbuilt), 3,
          QStringLiteral("Ends at a switch that gets no file"));
    entry("hovered", SwatchShape::Line, hoveredCallColour(), 7,
          QStringLiteral("Path to the destination under the pointer"));

    heading(QStringLiteral("Weak spots"));
    // The scale ignores the colour and width passed to legendSwatch, so an invalid colour and 0
    // will do.
    auto* scale = new QLabel;
    scale->setObjectName(QStringLiteral("legend_scale"));
    scale->setPixmap(legendSwatch(SwatchShape::Scale, QColor(), 0, dpr));
    grid->addWidget(scale, row++, 0, 1, 2, Qt::AlignLeft);
    auto* ends = new QLabel(QStringLiteral("Calls lost when it fails: yellow one, red the most"));
    ends->setObjectName(QStringLiteral("legend_scale_text"));
    ends->setWordWrap(true);
    grid->addWidget(ends, row++, 0, 1, 2);
    entry("no_loss", SwatchShape::Line, weakSpotNeutralColour(), 3,
          QStringLiteral("Loses no call when it fails"));
    entry("failed", SwatchShape::DashedLine, failedElementColour(), 4,
          QStringLiteral("Failed for the analysis"));
    // The unused row below the last entry takes the spare height, which keeps the entries together
    // at the top.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);

    auto* scroll = new QScrollArea;
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    setWidget(scroll);
}

}  // namespace kestrel
