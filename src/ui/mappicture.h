#pragma once
// The map as a picture for others to see: PNG, SVG and PDF files and the printed page. It is
// the drawing the map window paints, without what only matters while editing: the hover boxes,
// the slot marker, the drag and build frames, the selection and trace colours, and a link still
// being drawn.

#include <QRectF>
#include <QString>
#include <optional>

#include <QByteArray>
#include <string>

#include "model/document.h"
#include "model/fileio.h"
#include "ui/mapcanvas.h"

class QPainter;

namespace kestrel {

enum class PictureFormat { Png, Svg, Pdf };

// The format named by a file's extension (.png, .svg or .pdf, any case).
std::optional<PictureFormat> pictureFormatOf(const QString& fileName);

// PNG pixels per logical pixel of the map window (15 map units): 1x to 4x.
inline constexpr int kMinPictureScale = 1;
inline constexpr int kMaxPictureScale = 4;

// The whole map in map units: every icon and label with a margin around them, on whole pixels
// of the map window; the standard 15000 x 10000 board when the map is empty.
QRectF pictureBoard(const Drawing& d);

// Paints `area` (map units) of a document's map with its top-left corner at the painter's
// origin, `scale` device pixels per logical pixel of the map window. `shown` are the window's
// view options (the Q factors); what only the window shows (the map editor's selection, hover
// boxes, frames, trace colours, a line being drawn, the grid) is always left out.
void paintMapPicture(QPainter& p, const Document& picture, const QRectF& area, qreal scale,
                     const DrawOptions& shown = {});

struct PictureResult {
    bool ok = false;
    QString message;  // why the file was not written, naming it
};

// What keeps the document from being a picture, naming the site: an element so far out that
// no picture format holds its place ("site 3 (NAME) lies at ..."); empty when nothing does.
QString siteBeyondPictureReach(const Document& doc);

struct PictureBytes {
    bool ok = false;
    QString message;        // why there is no picture, naming the file
    bool shortage = false;  // memory ran out for it
    QByteArray bytes;
};

// The bytes of the file writeMapPicture writes, made in memory with every check before the
// file is touched; `fileName` gives the format and the name the messages show.
PictureBytes makeMapPicture(const QString& fileName, const Document& doc, const QRectF& area,
                            int scale = 1, const DrawOptions& shown = {});

// The rules a picture's file `target` (its bytes) is replaced by, never over `mapFile`.
AtomicFileOptions pictureFileOptions(const std::string& target, const std::string& mapFile);
// Why `file` refused the picture or could not write it, naming the picture.
QString pictureFileRefused(const QString& fileName, const AtomicFile& file);

// Writes `area` of the document's picture to `fileName` in the format its extension names. The
// file is replaced only once the new picture is complete, by the rules of every file the
// program writes: never a pipe, a device, a socket or a folder, a symbolic link only to a file
// inside the link's folder, never the map file itself. Control characters in the map's texts
// are shown as '?'; a map reaching beyond siteBeyondPictureReach is refused; a map larger than
// a PDF page can be is scaled onto the largest one.
PictureResult writeMapPicture(const QString& fileName, const Document& doc, const QRectF& area,
                              int scale = 1, const DrawOptions& shown = {});

}  // namespace kestrel
