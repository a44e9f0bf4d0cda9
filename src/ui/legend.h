#pragma once
// The "Legend" panel: what the map's colours mean. Link colours, the route view's marks and the
// weak-spot scale, each drawn with the colour and pen the map itself paints with.

#include <QDockWidget>
#include <QPixmap>

namespace kestrel {

class LegendPanel : public QDockWidget {
    Q_OBJECT
public:
    explicit LegendPanel(QWidget* parent = nullptr);
};

// The small pictures beside the legend's texts, on white like the map (logical pixels at the
// given device-pixel ratio).
enum class SwatchShape { Line, DashedLine, Ring, DashedRing, Scale };
QPixmap legendSwatch(SwatchShape shape, const QColor& colour, qreal width, qreal devicePixelRatio);

}  // namespace kestrel
