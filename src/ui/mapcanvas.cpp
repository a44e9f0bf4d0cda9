#include "ui/mapcanvas.h"

#include <QPainter>
#include <QPrinter>

#include "model/drawing.h"

namespace kestrel {

class MapEditor {};
class CanvasHost {};

MapCanvas::MapCanvas(Document& doc, QWidget* parent) : QWidget(parent), doc_(doc) {}
MapCanvas::~MapCanvas() = default;
void MapCanvas::reloadFromModel() { clearDrawing(doc_.drawing); showMap(doc_.model, doc_.drawing); update(); }
void MapCanvas::addSiteElements(int site) { kestrel::addSiteElements(doc_.model, doc_.drawing, site); update(); }
void MapCanvas::printMap(QPrinter&) {}
void MapCanvas::paintDrawing(QPainter&, const Document&) {}
void MapCanvas::setRandomSource(std::function<double()> random) { random_ = std::move(random); }
void MapCanvas::animateGhosts() {}
QSize MapCanvas::sizeHint() const { return {1000, 667}; }
void MapCanvas::paintEvent(QPaintEvent*) {}
void MapCanvas::mousePressEvent(QMouseEvent*) {}
void MapCanvas::mouseReleaseEvent(QMouseEvent*) {}
void MapCanvas::mouseMoveEvent(QMouseEvent*) {}
void MapCanvas::mouseDoubleClickEvent(QMouseEvent*) {}
void MapCanvas::resizeEvent(QResizeEvent*) {}

}  // namespace kestrel
