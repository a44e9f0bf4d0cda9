#pragma once
// The printed map: the map's picture scaled to fit the page and centred on it, with the map's
// file name and the date in a small footer. Print, the print preview and its PDF file all lay
// the page out through here.

#include <QDate>
#include <QPageLayout>
#include <QRectF>
#include <QString>

#include "model/document.h"
#include "ui/mapcanvas.h"

class QPainter;
class QPrinter;

namespace kestrel {

// Landscape for a map wider than it is high, portrait otherwise.
QPageLayout::Orientation printOrientation(const Document& doc);

// The footer's text: the map's file name (without its folder) and the date.
QString printFooter(const Document& doc, const QDate& date);

struct PrintLayout {
    QRectF map;     // where the picture goes, device pixels; its shape is the map's
    QRectF footer;  // the footer's line beneath it
};

// Lays a picture of `board` (map units) out on a page whose printable area is `page`, with a
// footer line `footerHeight` high at the bottom.
PrintLayout layoutPrintPage(const QRectF& board, const QRectF& page, qreal footerHeight);

// Paints the page onto a painter that is open on the printer; `shown` as for the picture.
void paintPrintPage(QPainter& p, QPrinter& printer, const Document& doc, const QDate& date,
                    const DrawOptions& shown = {});

// Prints the page; false when the printer could not be started.
bool printMapPage(QPrinter& printer, const Document& doc, const QDate& date,
                  const DrawOptions& shown = {});

}  // namespace kestrel
