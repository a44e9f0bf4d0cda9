#pragma once
// The canvas's icons kept with what lies beneath them, so that a repaint of small parts of the
// map copies images instead of drawing pictures, whatever the icons lie on.

#include <QImage>
#include <QPainter>
#include <QRect>
#include <optional>
#include <string>
#include <vector>

#include "model/drawing.h"

namespace kestrel {

class Document;
struct DrawOptions;
struct EditorState;

// Each icon as a whole repaint leaves it on a raster image: an image of the device pixels its
// picture may touch, holding the picture over everything painted there before it (the white
// board, the grid, the hover boxes, the icons, labels and lines earlier in the drawing order).
// The picture is drawn unclipped over a copy of what is beneath it, as PictureCache does; what
// is beneath is painted anew within the image's rectangle, icons beneath copied from their own
// images. An image is made again only when the icon, anything beneath it or the painter's
// transform changed: a repaint of many thin rectangles (the boxes along a line being drawn)
// copies each icon they meet instead of drawing it once for each rectangle.
class IconLayers {
public:
    // A new paint event: the drawing may have changed since the last one, so each icon's image
    // is checked again at its first use. `whole`: the clip a whole repaint paints under (the
    // widget's rectangle, in its own pixels), which what lies beneath an icon is painted under
    // too, since thin smoothed pens round otherwise unclipped; none paints it unclipped.
    void nextPaint(const std::optional<QRect>& whole = std::nullopt);
    // Paints the icon at place `at` of the drawing order as paintDrawing does, under the
    // painter's clip; `p` is paintDrawing's painter (the zoom applied). False, painting
    // nothing, where PictureCache::paint would be, or where an icon beneath cannot be kept.
    bool paint(QPainter& p, const Document& doc, const DrawOptions& options,
               const EditorState* state, std::size_t at);
    void clear();
    // How many icon images were made since the last clear (to see that copies are reused).
    long made() const { return made_; }

private:
    // At most this many bytes of images are kept; beyond it they are made anew.
    static constexpr std::size_t kMaxBytes = 64u << 20;
    struct Target;
    struct Key {
        std::size_t at = 0;
        IconElement icon;  // as shown (a ghost's alternate, a trace colour's picture)
        double m11 = 0, m22 = 0, dx = 0, dy = 0;
        int format = 0;
        QPainter::RenderHints hints;
        float grid = 0;
        bool hoverLabels = false, printableLabels = false;
        std::optional<QRect> whole;
        bool operator==(const Key&) const = default;
    };
    // What is painted beneath the icon within its image, bottom first.
    struct Beneath {
        std::vector<std::size_t> at;  // places in the drawing order
        std::vector<IconElement> icons;
        std::vector<LabelElement> labels;
        std::vector<LineElement> lines;  // as shown, trace colours applied
        std::string hoverCallsign, hoverAddress;  // the hover boxes' texts where they reach
        bool operator==(const Beneath&) const = default;
    };
    struct Layer {
        bool made = false;
        unsigned checked = 0;  // the paint event that last checked it
        bool usable = false;   // as found by that check
        Key key;
        Beneath beneath;
        QRect box;  // device pixels
        QImage image;
    };
    Layer* ready(const Target& t, std::size_t at, int depth);
    std::vector<Layer> layers_;      // by place in the drawing order
    std::vector<QRectF> areas_;      // where each place of the drawing order paints, this paint
    unsigned paint_ = 1;
    std::optional<QRect> whole_;
    std::size_t bytes_ = 0;
    long made_ = 0;
    QImage scratch_;  // the size and kind of the target
};

}  // namespace kestrel
