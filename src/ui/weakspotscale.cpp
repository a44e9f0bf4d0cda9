/*
 * Turns a count of lost calls into a colour and draws the legend for it. The widget's own state is
 * the single number most_: setMost() changes it, and text(), sizeHint() and paintEvent() work from
 * it. The bar takes its end colours from weakSpotColour(), so the legend follows that function.
 */
#include "ui/weakspotscale.h"

#include <QLinearGradient>
#include <QPainter>

namespace kestrel {

QColor weakSpotColour(int lost, int most)
{
    if (lost <= 0)
        return weakSpotNeutralColour();
    // With most 5, lost 1, 3 and 5 give f 0, 0.5 and 1, and green 220, 110 and 0. A most of 1 goes
    // straight to red, which also avoids dividing by zero.
    const double f = most <= 1 ? 1.0 : double(lost - 1) / double(most - 1);
    return QColor(255, static_cast<int>(220 * (1 - f)), 0, 220);
}

// Grey, unlike every link colour of the map, so that an element that loses nothing never reads
// as a weak one.
QColor weakSpotNeutralColour() { return QColor(150, 150, 150, 230); }

WeakSpotScale::WeakSpotScale(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("weakSpotScale"));
    setToolTip(QStringLiteral("Weak spots: the colour of a link or site by the calls its failure "
                              "would lose; grey loses nothing"));
}

void WeakSpotScale::setMost(int most)
{
    most_ = most;
    // sizeHint() measures text(), which depends on most_, so the layout has to ask again.
    updateGeometry();
    update();
}

QString WeakSpotScale::text() const
{
    QString t = QStringLiteral("loses nothing");
    if (most_ >= 1)
        t += QStringLiteral(", 1 call lost");
    if (most_ > 1)
        t += QStringLiteral(" ... %1 calls lost").arg(most_);
    return t;
}

QSize WeakSpotScale::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    return {fm.horizontalAdvance(text()) + 60, fm.height() + 4};
}

void WeakSpotScale::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QFontMetrics fm = fontMetrics();
    const int h = height();
    const int swatch = 14;
    int x = 2;
    auto label = [&](const QString& s) {
        p.setPen(palette().color(QPalette::WindowText));
        // Baseline that centres the text: height 20, ascent 12 and descent 4 give 14, so the text
        // spans 2 to 18.
        p.drawText(x, (h + fm.ascent() - fm.descent()) / 2, s);
        x += fm.horizontalAdvance(s) + 6;
    };
    p.fillRect(x, (h - 8) / 2, swatch, 8, weakSpotNeutralColour());
    x += swatch + 4;
    label(QStringLiteral("none"));
    if (most_ < 1)
        return;
    label(QStringLiteral("1"));
    const int bar = 40;
    QLinearGradient g(x, 0, x + bar, 0);
    g.setColorAt(0, weakSpotColour(1, most_));
    g.setColorAt(1, weakSpotColour(most_, most_));
    p.fillRect(x, (h - 8) / 2, bar, 8, g);
    x += bar + 4;
    label(QStringLiteral("%1 calls lost").arg(most_));
}

}  // namespace kestrel
