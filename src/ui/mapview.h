#pragma once
// The map window's view: the canvas behind scroll bars, with the wheel, Shift+wheel and a
// middle-button drag to get around and Ctrl+wheel to zoom around the pointer.

#include <QScrollArea>

namespace kestrel {

class MapCanvas;

class MapView : public QScrollArea {
    Q_OBJECT
public:
    explicit MapView(MapCanvas* canvas, QWidget* parent = nullptr);

    MapCanvas* canvas() const { return canvas_; }

    // Zoom steps of the View menu, and zooming that keeps the map point under `pixel` (viewport
    // coordinates) where it is.
    void zoomIn();
    void zoomOut();
    void setZoomAround(qreal zoom, const QPoint& pixel);
    // Shows the whole board, every icon and label on it, as large as the window allows, with no
    // scroll bar left over.
    void fitMap();
    // Scrolls so that the map point (map units) is in the middle of the window.
    void centreOn(const QPointF& mapPoint);

    static qreal nextZoomStep(qreal zoom, int direction);

signals:
    void zoomChanged(qreal zoom);

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void panBy(const QPoint& delta);
    MapCanvas* canvas_;
};

}  // namespace kestrel
