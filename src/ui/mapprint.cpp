/*
 * Lays out and paints one printed page: the map's picture scaled into the room above a small
 * footer. printMapPage opens the painter and hands it to paintPrintPage, which measures the footer
 * font on the printer, asks layoutPrintPage for the two rectangles and draws the picture, then the
 * text. The layout is plain arithmetic on rectangles and needs no printer.
 */
#include "ui/mapprint.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

#include <algorithm>

#include "ui/mappicture.h"
#include "ui/text1252.h"
#include "ui/units.h"

namespace kestrel {

namespace {

QFont footerFont()
{
    QFont f = MapCanvas::labelFont();
    f.setPointSizeF(8);
    return f;
}

}  // namespace

// A square board counts as portrait, since only a strictly wider one turns the page.
QPageLayout::Orientation printOrientation(const Document& doc)
{
    const QRectF board = pictureBoard(doc.drawing);
    return board.width() > board.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
}

QString printFooter(const Document& doc, const QDate& date)
{
    const QString name =
        QFileInfo(fileNameFromBytes(doc.model.currentFileName))
            .fileName();
    // The ISO form keeps the date the same in every locale.
    return name + QStringLiteral("  \u2014  ") + date.toString(Qt::ISODate);
}

PrintLayout layoutPrintPage(const QRectF& board, const QRectF& page, qreal footerHeight)
{
    PrintLayout l;
    l.footer = QRectF(page.left(), page.bottom() - footerHeight, page.width(), footerHeight);
    const QRectF room(page.left(), page.top(), page.width(),
                      std::max<qreal>(page.height() - footerHeight, 0));
    // The footer is already set here; a board without area leaves the map rectangle null instead
    // of dividing by zero.
    if (board.width() <= 0 || board.height() <= 0)
        return l;
    // The tighter side decides. A 15000 x 10000 board in a room of 800 x 960 gets min(0.0533,
    // 0.096), so it becomes 800 x 533 and starts 213 below the top.
    const qreal scale = std::min(room.width() / board.width(), room.height() / board.height());
    const QSizeF size(board.width() * scale, board.height() * scale);
    l.map = QRectF(room.left() + (room.width() - size.width()) / 2,
                   room.top() + (room.height() - size.height()) / 2, size.width(), size.height());
    return l;
}

void paintPrintPage(QPainter& p, QPrinter& printer, const Document& doc, const QDate& date,
                    const DrawOptions& shown)
{
    const QRectF paint = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRectF page(QPointF(0, 0), paint.size());
    const QFont font = footerFont();
    // Measured for the printer, so the height is in the same device pixels as the page.
    const QFontMetricsF metrics(font, &printer);
    const QRectF board = pictureBoard(doc.drawing);
    // Two lines high: the text, and a line's gap between it and the map.
    const PrintLayout l = layoutPrintPage(board, page, metrics.height() * 2);

    p.save();
    p.fillRect(page, Qt::white);
    // Device pixels per logical pixel of the map window (15 map units).
    const qreal scale = l.map.width() / (board.width() / kTwipsPerPixel);
    p.translate(l.map.topLeft());
    paintMapPicture(p, doc, board, scale, shown);
    p.restore();

    p.save();
    p.setFont(font);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawText(l.footer, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine,
               printFooter(doc, date));
    p.restore();
}

bool printMapPage(QPrinter& printer, const Document& doc, const QDate& date,
                  const DrawOptions& shown)
{
    QPainter p;
    if (!p.begin(&printer))
        return false;
    paintPrintPage(p, printer, doc, date, shown);
    // Ending the painter can fail too, and that also returns false.
    return p.end();
}

}  // namespace kestrel
