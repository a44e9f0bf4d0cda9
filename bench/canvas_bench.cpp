// What a pointer move over the map costs the window: the full-capacity dense map (100 sites,
// 499 links) on a canvas of the whole board shown offscreen at zoom 1, each move a real mouse
// event followed by the repaint it asked for. Three walks: hovering (through every slot of
// every site and out to the empty map beside it), dragging a site (its frame follows the
// pointer across the map) and drawing a link (its line follows the pointer). Four canvases
// side by side, one move each in turn so that all see the same machine: repainting only what
// changed with each icon copied from an image that holds what is beneath it (the program's
// way); the same with the icons that lie over something drawn anew over it for each rectangle
// of the repaint (only those over white copied); the whole canvas with layered icons; and the
// whole canvas with the icons drawn as vectors at every paint. Printed per walk
// and canvas: the time spent in paint events per move (mean, the median and 90th percentile of
// the moves that painted, the largest), the event with its repaint, and the pixels repainted.
//
//   kestrel_canvas_bench [--rounds N] [--grab FILE.png] [--only WALK]
//
// Default 3 rounds of each walk; --grab writes what the first canvas shows at the end (its
// pixels as they stand after the partial repaints) to a PNG, to look at; --only 0, 1 or 2 runs
// just that walk on the first canvas (the program's way), for a profiler.
//
// Wall-clock figures: note the machine's load with them.

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "mapgen.h"
#include "model/drawing.h"
#include "model/slots.h"
#include "ui/mapcanvas.h"

using namespace kestrel;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return in ? a + " " + b + " " + c : std::string("unknown");
}

// The canvas with a stopwatch around its paint events.
class TimedCanvas : public MapCanvas {
public:
    using MapCanvas::MapCanvas;
    double paintMs = 0;
    long paintedPixels = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        const Clock::time_point t0 = Clock::now();
        MapCanvas::paintEvent(event);
        paintMs += msSince(t0);
        for (const QRect& r : event->region())
            paintedPixels += static_cast<long>(r.width()) * r.height();
    }
};

struct Figures {
    std::vector<double> paint, total, painting;  // painting: the moves that painted anything
    long pixels = 0;
};

struct Variant {
    const char* name;
    bool partial;
    bool cached;
    bool layered;
    std::unique_ptr<Document> doc;
    std::unique_ptr<TimedCanvas> canvas;
    Figures figures[3];
};

void quietPlatform(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (!text.startsWith(QLatin1String("This plugin does not support")))
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))];
}

void send(QWidget& w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, at, w.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

void move(QWidget& w, QPointF at, Qt::MouseButtons held = Qt::NoButton)
{
    send(w, QEvent::MouseMove, at, Qt::NoButton, held);
}

void click(QWidget& w, QPointF at)
{
    send(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

void escape(QWidget& w)
{
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

QPointF slotPixel(const NetworkModel& m, const Drawing& d, int site, int slot)
{
    const IconElement& icon = d.icons[site];
    return {(icon.left + slotOffsetX(m, site, slot)) / 15, (icon.top + slotOffsetY(m, site, slot)) / 15};
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    const char* grabFile = nullptr;
    int only = -1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--grab") == 0)
            grabFile = argv[++i];
        else if (std::strcmp(argv[i], "--only") == 0)
            only = std::clamp(std::atoi(argv[++i]), 0, 2);
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietPlatform);
    QApplication app(argc, argv);

    Variant variants[] = {{"changed parts, layered icons", true, true, true, {}, {}, {}},
                          {"changed parts, icons redrawn", true, true, false, {}, {}, {}},
                          {"whole canvas, layered icons", false, true, true, {}, {}, {}},
                          {"whole canvas, vector icons", false, false, false, {}, {}, {}}};
    // One link short of the table's 500, so that a link can still be drawn; each label beneath
    // its icon where the program places a new site's.
    const auto map = std::make_unique<NetworkModel>(
        bench::meshMap(kMaxSites, kMaxLinks - 1, bench::QUnits::Tenths));
    for (int s = 1; s <= map->siteCount; ++s) {
        Site& site = map->sites[s];
        site.labelDx = iconWidth(site.kind) / 2 - kLabelWidth / 2;
        site.labelDy = iconHeight(site.kind) * 1.1f;
    }
    std::span<Variant> shown(variants, only < 0 ? std::size(variants) : 1);
    for (Variant& v : shown) {
        v.doc = std::make_unique<Document>();
        v.doc->adoptModel(*map);
        v.canvas = std::make_unique<TimedCanvas>(*v.doc);
        v.canvas->setPartialRepaint(v.partial);
        v.canvas->setCachedPictures(v.cached);
        v.canvas->setLayeredIcons(v.layered);
        v.canvas->setViewportSize(QSize(1000, 667));
        v.canvas->setRandomSource([] { return 0.0; });
        v.canvas->show();
        app.processEvents();
    }
    const NetworkModel& m = variants[0].doc->model;
    const Drawing& d = variants[0].doc->drawing;

    // Hovering: every slot of every site, then a point of the empty map beside it.
    std::vector<QPointF> hover;
    for (int s = 1; s <= m.siteCount; ++s) {
        const IconElement& icon = d.icons[s];
        for (int slot = 0; slot <= kSlotsPerSite; ++slot)
            hover.push_back(slotPixel(m, d, s, slot));
        hover.emplace_back((icon.left + icon.width + 200) / 15, (icon.top - 200) / 15);
    }
    // A drag and a line being drawn: the pointer crosses the board in small steps.
    std::vector<QPointF> across;
    for (int k = 0; k <= 600; ++k)
        across.emplace_back(40 + 0.9 * k + 30 * std::sin(k / 20.0), 60 + 0.8 * k);
    // A link starts from a slot that shows the marker: a switch's port.
    QPointF linkFrom = hover.front();
    for (const QPointF& at : hover) {
        move(*variants[0].canvas, at);
        if (variants[0].canvas->editor().state().slotMarkerVisible) {
            linkFrom = at;
            break;
        }
    }
    const char* walks[] = {"hovering", "dragging a site", "drawing a link"};

    for (int r = 0; r < rounds; ++r)
        for (int walk = 0; walk < 3; ++walk) {
            if (only >= 0 && walk != only)
                continue;
            const std::vector<QPointF>& path = walk == 0 ? hover : across;
            // Each walk starts from the same state on every canvas, outside the timing.
            for (Variant& v : shown) {
                TimedCanvas& c = *v.canvas;
                move(c, QPointF(990, 660));
                if (walk == 1) {
                    const QPointF centre = slotPixel(m, d, 50, 0);
                    move(c, centre);
                    send(c, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
                } else if (walk == 2) {
                    move(c, linkFrom);
                    click(c, linkFrom);
                }
                app.processEvents();
                if (walk == 2 && c.mode() != MapMode::DrawingLink)
                    std::fprintf(stderr, "no link started at %g, %g\n", linkFrom.x(), linkFrom.y());
            }
            for (const QPointF& at : path)
                for (Variant& v : shown) {
                    TimedCanvas& c = *v.canvas;
                    c.paintMs = 0;
                    c.paintedPixels = 0;
                    const Clock::time_point t0 = Clock::now();
                    move(c, at, walk == 1 ? Qt::LeftButton : Qt::NoButton);
                    app.processEvents();
                    Figures& f = v.figures[walk];
                    f.total.push_back(msSince(t0));
                    f.paint.push_back(c.paintMs);
                    if (c.paintedPixels > 0)
                        f.painting.push_back(c.paintMs);
                    f.pixels += c.paintedPixels;
                }
            // The drag is given back and the line given up, so the map stays as it was.
            for (Variant& v : shown) {
                escape(*v.canvas);
                if (walk == 1)
                    send(*v.canvas, QEvent::MouseButtonRelease, QPointF(990, 660), Qt::LeftButton,
                         Qt::NoButton);
                while (v.doc->canUndo())
                    v.doc->undo();
                app.processEvents();
            }
        }

    std::printf("pointer moves over the full-capacity map (%d sites, %d links), zoom 1, "
                "1000 x 667 pixels; load average %s\n",
                m.siteCount, m.linkCount, loadAverage().c_str());
    for (int walk = 0; walk < 3; ++walk) {
        if (only >= 0 && walk != only)
            continue;
        std::printf("\n%s, %zu moves per canvas\n", walks[walk], variants[0].figures[walk].paint.size());
        std::printf("%-28s %11s %11s %11s %11s %13s %8s %9s\n", "canvas", "paint mean",
                    "paint p50*", "paint p90*", "paint max", "event+paint", "painted", "pixels");
        for (const Variant& v : shown) {
            const Figures& f = v.figures[walk];
            double sum = 0;
            for (double t : f.paint)
                sum += t;
            std::printf("%-28s %8.3f ms %8.3f ms %8.3f ms %8.3f ms %10.3f ms %8zu %9ld\n", v.name,
                        sum / std::max<std::size_t>(1, f.paint.size()),
                        percentile(f.painting, 0.5), percentile(f.painting, 0.9),
                        percentile(f.paint, 1.0), percentile(f.total, 0.5), f.painting.size(),
                        f.pixels / static_cast<long>(std::max<std::size_t>(1, f.paint.size())));
        }
    }
    if (grabFile) {
        TimedCanvas& c = *variants[0].canvas;
        move(c, slotPixel(m, d, 2, 2));  // a slot marker and the hover boxes in the picture
        app.processEvents();
        if (!c.screen()->grabWindow(c.winId()).save(QString::fromLocal8Bit(grabFile)))
            std::fprintf(stderr, "could not write %s\n", grabFile);
    }
    std::printf("\n* over the moves that painted anything; event+paint is the median of every "
                "move; pixels are repainted per move on average\n");
    return 0;
}
