/*
 * Routes Qt's input events to the map editor and carries the editor's requests back to the canvas
 * through CanvasHost. Middle-button panning is dealt with first, then an open call view, and only
 * what is left reaches the editor. A press or double-click captures the element under the pointer,
 * and later moves and releases go to that element until the last button is up. Handlers that
 * forward a mouse press, double-click or release read the mode beforehand and pass it to
 * afterEvent, which signals a change. Pointer moves also refresh the description text of what lies
 * beneath.
 */
#include "ui/mapcanvas.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "editor/mapeditor.h"
#include "model/maintenance.h"
#include "ui/calloverlay.h"
#include "ui/dialogs/nodedialogs.h"
#include "ui/maptooltip.h"
#include "ui/messages.h"
#include "ui/placetips.h"
#include "ui/text1252.h"

// The canvas's events: mouse and keys in widget pixels turned into the map editor's events in
// map units, and the editor's requests (dialogs, questions, menus, the pointer's shape) served.

namespace kestrel {

namespace {

// "A small square inside a square", drawn for the screen's pixel density.
QCursor moveTargetCursor(qreal dpr)
{
    const int size = 24;
    // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 1.5 it is 36
    // by 36 pixels, while the coordinates below still run from 0 to 24.
    QPixmap pm(static_cast<int>(size * dpr), static_cast<int>(size * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int pass = 0; pass < 2; ++pass) {
        // A white halo under the black strokes keeps the cursor visible on lines and icons.
        p.setPen(QPen(pass == 0 ? Qt::white : Qt::black, pass == 0 ? 3 : 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(3.5, 3.5, 16, 16));
        p.setBrush(pass == 0 ? Qt::white : Qt::black);
        p.drawRect(QRectF(9.5, 9.5, 4, 4));
    }
    // The painter has to let go of the pixmap before the cursor copies it. Both squares are
    // centred on 11.5, so the hot spot at 12, 12 lies inside the inner one.
    p.end();
    return QCursor(pm, 12, 12);
}

// The handlers return on the middle button before they get here, so Other stands for any further
// buttons, such as the side ones.
MouseButton buttonOf(Qt::MouseButton b)
{
    if (b == Qt::LeftButton)
        return MouseButton::Left;
    if (b == Qt::RightButton)
        return MouseButton::Right;
    return MouseButton::Other;
}

}  // namespace

// Serves the editor's requests on one canvas. It keeps a plain reference to that canvas, so it
// must not be used after the canvas is gone.
class CanvasHost : public MapEditorHost {
public:
    explicit CanvasHost(MapCanvas& canvas) : canvas_(canvas) {}

    void openNodeDialog(int site, int slot) override
    {
        runNodeDialog(canvas_.doc_, site, slot, &canvas_);
        canvas_.updateChanged();
    }
    void openLinkEditor(int link) override
    {
        // Called before the editor opens as well as after it: the first call covers what changed
        // up to the request, the second what the dialog itself changed.
        canvas_.updateChanged();
        runLinkEditor(canvas_.doc_, link, &canvas_);
        canvas_.updateChanged();
    }
    bool askYesNo(const std::string& text) override
    {
        // The question holds up this call until it is answered, so pending changes are painted
        // first and the user decides with the current map in view.
        canvas_.paintChangesNow();
        return kestrel::askYesNo(&canvas_, fromBytes(text));
    }
    void openContextMenu(ContextMenu menu, float x, float y) override
    {
        emit canvas_.contextMenuRequested(menu, QPointF(x, y));
    }
    void selectionChanged(int count) override { emit canvas_.selectionChanged(count); }
    void showMessage(const std::string& text, MessageIcon icon) override
    {
        // Only Stop has an icon of its own here; any other value shows a message without one.
        QMessageBox::Icon qicon = QMessageBox::NoIcon;
        if (icon == MessageIcon::Stop)
            qicon = QMessageBox::Critical;
        canvas_.paintChangesNow();
        showAppMessage(&canvas_, fromBytes(text), qicon);
    }
    void beep() override { QApplication::beep(); }
    void setPointerShape(PointerShape shape) override
    {
        // The cursor is drawn anew for each request, so it fits the pixel density the canvas has
        // at that moment.
        if (shape == PointerShape::MoveTarget)
            canvas_.setCursor(moveTargetCursor(canvas_.devicePixelRatioF()));
        else
            canvas_.unsetCursor();
    }
    void setDeleteLinkEnabled(bool enabled) override
    {
        emit canvas_.deleteLinkEnabledChanged(enabled);
    }
    void repaint() override { canvas_.updateChanged(); }

private:
    MapCanvas& canvas_;
};

std::unique_ptr<MapEditorHost> MapCanvas::makeHost(MapCanvas& canvas)
{
    return std::make_unique<CanvasHost>(canvas);
}

// Leaves the middle button out so that panning works while a call view is open. It looks at the
// button that caused the event, which a move does not have, so mouseMoveEvent checks the overlay
// itself.
bool MapCanvas::overlayTakes(const QMouseEvent* event) const
{
    return overlay_ && overlay_->active() && event->button() != Qt::MiddleButton;
}

void MapCanvas::describePointer(float x, float y)
{
    pointerSeen_ = true;
    pointerX_ = x;
    pointerY_ = y;
    QString text;
    const MapTarget t = targetAt(doc_.drawing, x, y);
    const NetworkModel& m = doc_.model;
    if (t.index >= 1 && t.index <= m.siteCount) {
        const Site& s = m.sites[t.index];
        text = fromBytes(s.name);
        if (t.type == MapTarget::Icon && t.index < static_cast<int>(doc_.drawing.icons.size())) {
            const IconElement& icon = doc_.drawing.icons[t.index];
            // The slot is looked up relative to the icon's corner: a pointer at x 1000 over an
            // icon whose left edge is 900 asks about x 100.
            const int slot = slotAtPoint(m, t.index, x - icon.left, y - icon.top);
            if (slotIndexValid(slot) && !s.switches[slot].address.empty())
                text += QStringLiteral("   switch %1: %2  %3")
                            .arg(slot)
                            .arg(fromBytes(s.switches[slot].callsign),
                                 fromBytes(s.switches[slot].address));
        }
        text += QStringLiteral("   ");
    }
    text += QStringLiteral("x %1, y %2").arg(qRound(x)).arg(qRound(y));
    // The coordinates are rounded, so small moves often give the same text, and listeners hear
    // only of real changes.
    if (text != pointerText_) {
        pointerText_ = text;
        emit pointerDescriptionChanged(text);
    }
}

MapMode MapCanvas::mode() const { return editor_->state().mapMode; }

// Takes the mode read before the editor was called. However many editor calls a handler makes in
// between, at most one signal goes out, and none if the mode ends where it began.
void MapCanvas::afterEvent(MapMode modeBefore)
{
    if (mode() != modeBefore)
        emit modeChanged();
}

void MapCanvas::mousePressEvent(QMouseEvent* event)
{
    // The middle button pans the view and is kept away from the map's own gestures.
    if (event->button() == Qt::MiddleButton) {
        panning_ = true;
        panFrom_ = event->globalPosition().toPoint();
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    // Focus is taken before the overlay check, so that after a click in a call view the Escape key
    // arrives here and can close it.
    setFocus(Qt::MouseFocusReason);
    if (overlayTakes(event))
        return;
    const QPointF pos = toMap(event->position());
    const auto x = static_cast<float>(pos.x()), y = static_cast<float>(pos.y());
    // The element under the first button keeps every event until the last button is up.
    if ((event->buttons() & ~Qt::MiddleButton) == event->button() || !captured_) {
        // On a press, buttons() already includes the new button. With left held and right pressed
        // it is left plus right, which differs from right alone, so the existing capture stays.
        const MapTarget t = targetAt(doc_.drawing, x, y);
        captured_ = true;
        captureType_ = t.type;
        captureIndex_ = t.index;
        // 1 marks a press that began on the background, the first half of a background click; the
        // release checks the second half.
        pressType_ = t.type == MapTarget::Background ? 1 : 0;
    }
    const MapMode before = mode();
    KeyModifiers keys;
    keys.toggle = (event->modifiers() & Qt::ControlModifier) != 0;
    editor_->press({static_cast<MapTarget::Type>(captureType_), captureIndex_},
                   buttonOf(event->button()), x, y, keys);
    afterEvent(before);
}

void MapCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton || overlayTakes(event))
        return;
    const QPointF pos = toMap(event->position());
    const auto x = static_cast<float>(pos.x()), y = static_cast<float>(pos.y());
    const MapTarget t = targetAt(doc_.drawing, x, y);
    // Qt sends the second press of a double-click as this event instead of a press, and the first
    // release has cleared the capture, so it is set again here.
    captured_ = true;
    captureType_ = t.type;
    captureIndex_ = t.index;
    pressType_ = 0;  // the release that follows a double-click is not a click
    const MapMode before = mode();
    editor_->doubleClick(t, buttonOf(event->button()), x, y);
    afterEvent(before);
}

bool MapCanvas::event(QEvent* event)
{
    // The call views show tooltips of their own as the pointer moves. The normal view's say
    // what the node or link is, then where it is.
    if (event->type() == QEvent::ToolTip && !(overlay_ && overlay_->active())) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QPointF pos = toMap(help->pos());
        const auto x = static_cast<float>(pos.x()), y = static_cast<float>(pos.y());
        QStringList lines = mapTooltipLines(doc_, x, y);
        const TooltipTarget t = tooltipTargetAt(doc_, x, y);
        // A site takes precedence over a link, and 0 means there is none.
        const QString places = t.site ? sitePlaceTooltip(doc_.model, t.site)
                                      : t.link ? linkPlaceTooltip(doc_.model, t.link) : QString();
        if (!places.isEmpty())
            lines << places;
        if (lines.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), lines.join(QLatin1Char('\n')), this);
        }
        return true;
    }
    return QWidget::event(event);
}

void MapCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        if (panning_) {
            panning_ = false;
            // Back to the shape the map's mode asks for.
            if (mode() == MapMode::MovePending)
                setCursor(moveTargetCursor(devicePixelRatioF()));
            else
                unsetCursor();
        }
        return;
    }
    const QPointF pos = toMap(event->position());
    const auto x = static_cast<float>(pos.x()), y = static_cast<float>(pos.y());
    // Call views act on the release; the press was swallowed in mousePressEvent. Only the left
    // button clicks, the others are taken without effect.
    if (overlayTakes(event)) {
        QString tip;
        if (event->button() == Qt::LeftButton)
            overlay_->click(x, y, &tip);
        if (!tip.isEmpty())
            QToolTip::showText(event->globalPosition().toPoint(), tip, this);
        update();
        return;
    }
    MapTarget target = captured_ ? MapTarget{static_cast<MapTarget::Type>(captureType_),
                                             captureIndex_}
                                 : targetAt(doc_.drawing, x, y);
    // A click needs both ends on the background, so a press there that is released over a node is
    // none. This is worked out before the release reaches the editor, which may change the
    // drawing.
    const bool click = pressType_ == 1 &&
                       targetAt(doc_.drawing, x, y).type == MapTarget::Background;
    // On a release, buttons() no longer holds the released button, so nothing left means the last
    // one is up. The target was copied above because the capture ends here.
    if ((event->buttons() & ~Qt::MiddleButton) == Qt::NoButton) {
        captured_ = false;
        pressType_ = 0;
    }
    const MapMode before = mode();
    const MouseButton b = buttonOf(event->button());
    editor_->release(target, b, x, y);
    if (click)
        editor_->backgroundClick(b, x, y);
    afterEvent(before);
}

void MapCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (panning_) {
        const QPoint now = event->globalPosition().toPoint();
        // Old position minus new: a hand moving 10 pixels right asks for -10. Global positions are
        // used because the widget itself may shift under the pointer as the view scrolls.
        emit panRequested(panFrom_ - now);
        // Starting again from here makes each request carry only the step since the last move.
        panFrom_ = now;
        return;
    }
    const QPointF pos = toMap(event->position());
    const auto x = static_cast<float>(pos.x()), y = static_cast<float>(pos.y());
    if (overlay_ && overlay_->active()) {
        QString tip;
        overlay_->hover(x, y, &tip);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(event->globalPosition().toPoint(), tip, this);
        describePointer(x, y);
        return;
    }
    if (captured_ && (event->buttons() & ~Qt::MiddleButton) != Qt::NoButton)
        editor_->move({static_cast<MapTarget::Type>(captureType_), captureIndex_}, x, y);
    else
        editor_->move(targetAt(doc_.drawing, x, y), x, y);
    describePointer(x, y);
}

void MapCanvas::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && overlay_ && overlay_->active()) {
        // The view closes first and the editor is left alone, so a selection survives until Escape
        // is pressed again.
        overlay_->close();
        return;
    }
    const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
    const int steps = shift ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Escape:
        // Lets go of what a background click would let go of: a line being drawn, a pending
        // move, a selected link, the selected nodes. A drag in progress ends with its own
        // release.
        if (mode() == MapMode::DrawingLink || mode() == MapMode::MovePending ||
            mode() == MapMode::LinkSelected || !editor_->selection().empty()) {
            editor_->reset();
            // Sent without comparing modes, so it also goes out when only a selection was dropped
            // in idle mode.
            emit modeChanged();
        }
        event->accept();
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // With no nodes to move, the base class ignores the key, which lets a parent widget use
        // it, for instance to scroll.
        if (editor_->selection().empty() || mode() != MapMode::Idle) {
            QWidget::keyPressEvent(event);
            return;
        }
        // Started by the first nudge and shared by all canvases. Each nudge gets the milliseconds
        // since then, so the gap between two nudges can be told from their times.
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        // Shift with Left gives dx -10 and dy 0; y grows downwards, so Up is negative.
        const int dx = event->key() == Qt::Key_Left    ? -steps
                       : event->key() == Qt::Key_Right ? steps
                                                       : 0;
        const int dy = event->key() == Qt::Key_Up     ? -steps
                       : event->key() == Qt::Key_Down ? steps
                                                      : 0;
        editor_->nudge(dx, dy, clock.elapsed());
        event->accept();
        return;
    }
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // The canvas deletes nothing itself; whoever listens to the signal decides what the key
        // removes.
        emit deleteKeyPressed();
        event->accept();
        return;
    default: QWidget::keyPressEvent(event);
    }
}

}  // namespace kestrel

