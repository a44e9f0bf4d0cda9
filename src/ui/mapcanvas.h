#pragma once
// The map window's drawing surface: paints the document's drawing and turns mouse events into
// map-editor events (map units, element under the pointer). All rules live in MapEditor.

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "editor/mapeditor.h"
#include "model/document.h"

class QPainter;
class QRegion;

namespace kestrel {

class MapEditor;
class CanvasHost;
class CallOverlay;
class PictureCache;
class IconLayers;
class ShownScene;

// View-only extras of the drawing; the default draws exactly the map as it is stored.
struct DrawOptions {
    bool linkQFactors = false;  // each link's Q factor at its middle
    bool hoverLabels = true;    // the two framed hover boxes, which only the window needs
    float gridSpacing = 0;      // map units between the grid's dots; 0 draws no grid
    bool printableLabels = false;  // control characters in labels drawn as '?' (pictures)
};

class MapCanvas : public QWidget {
    Q_OBJECT
public:
    explicit MapCanvas(Document& doc, QWidget* parent = nullptr);
    ~MapCanvas() override;

    // Paints the drawing onto any painter: at zoom 1 one logical pixel is 15 map units. The
    // screen, printing and export all paint through this one function. With an `exposed` area
    // (logical pixels at zoom 1) only the elements that may reach into it are painted. The map
    // editor's passing state (`state`: selection, frames, hover, trace colours) is painted on
    // top where given; pictures and prints leave it out. With `pictures` the icons come from
    // its images (the same pixels, for the screen). With `only`, just those places of the
    // drawing order are looked at (elementsReaching an area holding `exposed`). With `layers`
    // the icons come from images that hold what is beneath them as well (the canvas's own).
    static void paintDrawing(QPainter& p, const Document& doc, qreal zoom = 1.0,
                             const DrawOptions& options = {}, const QRegion* exposed = nullptr,
                             const EditorState* state = nullptr, PictureCache* pictures = nullptr,
                             const std::vector<std::size_t>* only = nullptr,
                             IconLayers* layers = nullptr);
    // The places in the drawing order of the elements that may paint within `exposed`.
    static std::vector<std::size_t> elementsReaching(const Drawing& d, const QRegion& exposed);
    // The labels' font, in pixels of the drawing.
    static QFont labelFont();
    // Repaints what differs from what was last asked for: the old and the new places of every
    // icon, label, line, hover box or passing shape (slot marker, frames, rubber band,
    // selection outlines, the line being drawn) that changed; everything when the drawing
    // order, the board or the shown Q factors changed. A change made without asking is found
    // at the next request.
    void updateChanged();
    // Off, every request repaints the whole canvas (to compare with).
    void setPartialRepaint(bool on);
    bool partialRepaint() const { return partial_; }

    // The view: zoom is a transform only, the map keeps its units.
    qreal zoom() const { return zoom_; }
    void setZoom(qreal zoom);
    static constexpr qreal kMinZoom = 0.1;
    static constexpr qreal kMaxZoom = 8.0;
    const DrawOptions& drawOptions() const { return options_; }
    void setDrawOptions(const DrawOptions& options);
    // Widget pixels to map units and back, at the current zoom.
    QPointF toMap(const QPointF& pixel) const;
    QPointF toPixel(float x, float y) const;
    // The board in map units: at least 15000 x 10000, grown to hold every icon and label with a
    // margin to spare.
    QSizeF boardSize() const;
    // The bounding box of every icon and label in map units (empty for an empty map).
    QRectF contentRect() const { return contentRect(doc_.drawing); }
    static QRectF contentRect(const Drawing& d);
    // The size of the window the canvas is seen through, in pixels: a larger window shows, and
    // lets sites be placed on, more than the board.
    void setViewportSize(const QSize& size);
    // Recomputes the board and the placement limits after elements moved.
    void updateBoard();
    // Blinks a frame around a map rectangle (map units) a few times, to show where something
    // found is. Drawn on the screen only.
    void flash(const QRectF& mapRect);
    bool flashShowing() const { return flashTicks_ > 0 && flashTicks_ % 2 == 1; }

    const Document& document() const { return doc_; }
    // The icons are painted from cached images (the default), or drawn as vectors each time.
    void setCachedPictures(bool on);
    bool cachedPictures() const { return pictures_ != nullptr; }
    // With cached pictures, the icons over something else are kept with what is beneath them
    // (the default), or drawn over it again for each rectangle of a repaint (to compare with).
    void setLayeredIcons(bool on);
    bool layeredIcons() const { return layers_ != nullptr; }

    MapEditor& editor() { return *editor_; }
    const MapEditor& editor() const { return *editor_; }
    // The map editor's mode.
    MapMode mode() const;
    // The call views drawn over the map. While one is open the mouse belongs to it: the map
    // is not edited, and Escape closes the view.
    void setOverlay(CallOverlay* overlay) { overlay_ = overlay; }
    // Marks painted over the map after the call views (the atlas check's): they only paint,
    // at the canvas's zoom, and never change the drawing or take events.
    void addOverlayPainter(std::function<void(QPainter&, qreal zoom)> paint)
    {
        painters_.push_back(std::move(paint));
    }
    // The ghost animation's random source: uniform numbers in [0, 1).
    void setRandomSource(std::function<double()> random);
    // One tick of the ghost animation (the timer calls it every 2000 ms).
    void animateGhosts();

    QSize sizeHint() const override;

    // What lies under the pointer, for the status bar: the site's name, the callsign and
    // address of the switch under it, and the pointer's position in map units.
    QString pointerDescription() const { return pointerText_; }

signals:
    // The "&Delete link" item follows the selection of a link on the map.
    void deleteLinkEnabledChanged(bool enabled);
    // The document changed (any of its operations, undo and redo included).
    void mapChanged();
    // The interaction mode may have changed (after any mouse or key event).
    void modeChanged();
    void pointerDescriptionChanged(const QString& text);
    // A middle-button drag asks the surrounding view to scroll by this many pixels.
    void panRequested(const QPoint& delta);
    // Delete or Backspace on the map.
    void deleteKeyPressed();
    // A right-click asked for a context menu at a map point (map units).
    void contextMenuRequested(kestrel::ContextMenu menu, const QPointF& mapPoint);
    // How many nodes are selected now.
    void selectionChanged(int count);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class CanvasHost;
    static void paintEditorState(QPainter& p, const Document& doc, const EditorState& state);
    void describePointer(float x, float y);
    void afterEvent(MapMode modeBefore);
    void documentChanged(const DocumentChange& change);
    Document& doc_;
    std::unique_ptr<MapEditorHost> host_;
    std::unique_ptr<MapEditor> editor_;
    std::unique_ptr<PictureCache> pictures_;
    std::unique_ptr<IconLayers> layers_;
    // What the last repaint request showed, to find what the next one changed.
    std::unique_ptr<ShownScene> scene_;
    bool partial_ = true;
    QRect widgetArea(const QRectF& area) const;
    QRect flashArea() const;
    void repaintWhole();
    // Paints what changed at once, before a modal question or message holds the window.
    void paintChangesNow();
    static std::unique_ptr<MapEditorHost> makeHost(MapCanvas& canvas);
    QTimer ghostTimer_;
    QTimer flashTimer_;
    int flashTicks_ = 0;
    QRectF flashRect_;
    std::function<double()> random_;
    // The element that took the press keeps the pointer until the last button is released.
    bool captured_ = false;
    int captureType_ = 0;
    int captureIndex_ = 0;
    int pressType_ = 0;
    qreal zoom_ = 1.0;
    DrawOptions options_;
    QSize viewport_;
    QString pointerText_;
    // Where the pointer was last described, in map units: a change of the map describes it
    // again, so the status bar never names a site that is gone.
    bool pointerSeen_ = false;
    float pointerX_ = 0;
    float pointerY_ = 0;
    bool panning_ = false;
    QPoint panFrom_;
    DocumentSubscription changes_;
    CallOverlay* overlay_ = nullptr;
    std::vector<std::function<void(QPainter&, qreal)>> painters_;
    bool overlayTakes(const QMouseEvent* event) const;
};

}  // namespace kestrel
