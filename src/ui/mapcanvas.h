#pragma once
// The map window's drawing surface: paints the document's drawing and turns mouse events into
// map-editor events (map units, element under the pointer). All rules live in MapEditor.

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "model/document.h"

class QPrinter;
class QPainter;
class QRegion;

namespace kestrel {

class MapEditor;
class CanvasHost;

class MapCanvas : public QWidget {
    Q_OBJECT
public:
    explicit MapCanvas(Document& doc, QWidget* parent = nullptr);
    ~MapCanvas() override;

    // Rebuilds the drawing from a model that was filled without the document's operations
    // (test fixtures), and repaints.
    void reloadFromModel();
    // Paints the whole drawing, as displayed, as one image scaled to the printer's page. False
    // when the printer could not be started.
    bool printMap(QPrinter& printer);

    // Paints the drawing in logical pixels (15 map units each) onto any painter. With an
    // `exposed` area (logical pixels) only the elements that may reach into it are painted.
    static void paintDrawing(QPainter& p, const Document& doc, const QRegion* exposed = nullptr);
    // Repaints only where a build frame around `frame` (map units) is drawn.
    void updateBuildFrameArea(const RectF& frame);

    MapEditor& editor() { return *editor_; }
    // The ghost animation's random source: uniform numbers in [0, 1).
    void setRandomSource(std::function<double()> random);
    // One tick of the ghost animation (the timer calls it every 2000 ms).
    void animateGhosts();

    QSize sizeHint() const override;

signals:
    // The "&Delete link" item follows the selection of a link on the map.
    void deleteLinkEnabledChanged(bool enabled);
    // The document changed (any of its operations, undo and redo included).
    void mapChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class CanvasHost;
    void applyBoardSize();
    void documentChanged(const DocumentChange& change);
    Document& doc_;
    std::unique_ptr<CanvasHost> host_;
    std::unique_ptr<MapEditor> editor_;
    QTimer ghostTimer_;
    std::function<double()> random_;
    // The element that took the press keeps the pointer until the last button is released.
    bool captured_ = false;
    int captureType_ = 0;
    int captureIndex_ = 0;
    int pressType_ = 0;
    DocumentSubscription changes_;
};

}  // namespace kestrel
