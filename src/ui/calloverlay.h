#pragma once
// The call views drawn over the map: the routes of one switch (the tree its calls follow, with
// loops and dead ends standing out) and the weak spots (every link and site by the calls its
// failure would lose). The overlay only paints on top of the drawing; it never changes the map
// or the drawing, so the links show their own colours again as soon as the view is closed.
// Failing an element in the weak-spot view is for the analysis only.

#include <QColor>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "compile/callmodel.h"
#include "model/document.h"
#include "ui/weakspotscale.h"

class QPainter;

namespace kestrel {

// The colours the views paint with, the legend's too. Calls that loop or end at a dead end are
// dashed in their end's colour; an element failed for the analysis is dashed in its colour.
QColor callTreeColour();
QColor hoveredCallColour();
QColor callEndColour(CallEnd end);
QColor failedElementColour();

class CallOverlay : public QObject {
    Q_OBJECT
public:
    enum class Mode { Off, Routes, WeakSpots };

    explicit CallOverlay(Document& doc, QObject* parent = nullptr);
    ~CallOverlay() override;

    Mode mode() const { return mode_; }
    bool active() const { return mode_ != Mode::Off; }
    // The route view of switch `from`; a slot of a single TNC or DR200 stands for its built slot.
    // Nothing happens for a switch that gets no file.
    bool showRoutes(SwitchRef from);
    void showWeakSpots();
    void close();

    // Route view.
    SwitchRef routeSource() const { return source_; }
    const std::vector<CallPath>& routeWalks() const { return walks_; }
    std::vector<int> treeLinks() const;  // every link a call from the source uses, in order
    int hoveredDestination() const { return hovered_; }
    // Weak-spot view.
    int lostByLink(int link) const;
    int lostBySite(int site) const;
    // The most calls any single element loses (the top of the scale).
    int mostLost() const;
    const std::vector<NetworkElement>& failed() const { return failed_; }
    const std::vector<CallPair>& lostNow() const { return lostNow_; }

    // The switches a route view can start from: every switch with a file.
    std::vector<SwitchRef> switches();
    const CallModel* calls() const { return calls_.get(); }

    // Events in map units; true when the view took them (the map then ignores them).
    // `tooltip` receives what the pointer is over (empty for nothing).
    bool hover(float x, float y, QString* tooltip);
    bool click(float x, float y, QString* tooltip);

    // Paints over the drawing at the given zoom (one logical pixel = 15 map units at zoom 1).
    void paint(QPainter& p, qreal zoom) const;

signals:
    void changed();

private:
    const CallModel& model();
    void rebuild();
    void walkSource();
    void analyse();
    int linkAt(float x, float y) const;
    int siteAt(float x, float y) const;
    QString weakTooltip(const NetworkElement& e) const;
    QString lostText() const;

    Document& doc_;
    DocumentSubscription changes_;
    std::unique_ptr<CallModel> calls_;
    Mode mode_ = Mode::Off;
    SwitchRef source_;
    std::vector<CallPath> walks_;
    int hovered_ = 0;
    std::vector<FailureImpact> impacts_;
    std::vector<int> lostByLink_;
    std::vector<int> lostBySite_;
    std::vector<NetworkElement> failed_;
    std::vector<CallPair> lostNow_;
};

}  // namespace kestrel
