/*
 * Shows the map's sites, switches and links as three tables that can be sorted and filtered, and
 * lets a find bar step through text matches. refresh rebuilds the tables whole from the document's
 * model. The first cell of a row carries its place (site, slot, link), and placeAt reads it back,
 * so a row leads to the right map element however the table is sorted or filtered. The panel
 * doesn't write to the model: selections, typed locators and deletions leave as signals. Sites,
 * slots and links count from 1, and 0 stands for none.
 */
#include "ui/networkpanel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QMainWindow>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <limits>

#include "geo/geodesy.h"
#include "model/maintenance.h"
#include "model/numbers.h"
#include "model/place.h"
#include "ui/messages.h"
#include "ui/placetips.h"
#include "ui/text1252.h"

namespace kestrel {

namespace {

constexpr int kPlaceRole = Qt::UserRole + 1;  // site, slot and link of the row
constexpr int kSortRole = Qt::UserRole + 2;   // numbers sort as numbers
// Positions in the links table. They must agree with the headers in the constructor and the order
// of the cells in refresh, because the column widths are worked out from them.
constexpr int kLinkQColumn = 2, kLinkDigiColumn = 3;

const char* kindText(SiteKind k)
{
    switch (k) {
    case SiteKind::SITE: return "site";
    case SiteKind::USER: return "user";
    case SiteKind::GHOST: return "ghost";
    case SiteKind::MAP: return "map interface";
    case SiteKind::TNC: return "single TNC";
    case SiteKind::DR200: return "DR200";
    }
    return "";
}

// Cells are read-only unless the caller changes that. Without a key the case-folded text decides
// the order, so upper and lower case sort together. Numbers need their own key: as text, 10 would
// come before 9.
QStandardItem* cell(const QString& text, const QVariant& sortKey = {})
{
    auto* item = new QStandardItem(text);
    item->setEditable(false);
    item->setData(sortKey.isValid() ? sortKey : QVariant(text.toCaseFolded()), kSortRole);
    return item;
}

// The place goes into column 0 only, which is where placeAt looks. The list must not be empty.
QList<QStandardItem*> row(const MapPlace& place, QList<QStandardItem*> cells)
{
    cells.first()->setData(QVariantList{place.site, place.slot, place.link}, kPlaceRole);
    return cells;
}

// One end of a link as the panel names it: the site, then the switch's callsign when it has one.
QString endText(const NetworkModel& m, int site, int slot)
{
    // A link end may name a site that isn't in the map; it shows as "?" and the site array is not
    // touched.
    if (site < 1 || site > m.siteCount)
        return QStringLiteral("?");
    const Site& s = m.sites[site];
    QString t = fromBytes(s.name);
    // The slot is checked before it is used as an index. Site HILL with callsign AB1 in slot 2
    // gives "HILL AB1 /2", without a callsign "HILL /2". An invalid slot number is still shown.
    if (slotIndexValid(slot) && !s.switches[slot].callsign.empty())
        t += QStringLiteral(" ") + fromBytes(s.switches[slot].callsign);
    return t + QStringLiteral(" /%1").arg(slot);
}

// The address decides: a slot with only a callsign doesn't count and gets no row in the Switches
// table. The slot must be a valid index, as it isn't checked here.
bool hasSwitch(const Site& s, int slot) { return !s.switches[slot].address.empty(); }

// What the Locator column shows: the locator, or LAT,LON as kept; nothing for a text that is
// not a place (it stays in the map untouched).
QString placeCellText(const Site& s)
{
    const PlaceReading p = sitePlace(s);
    switch (p.kind) {
    case PlaceReading::Kind::Locator: return fromBytes(p.locator);
    case PlaceReading::Kind::LatLon: return fromBytes(s.reserved2);
    case PlaceReading::Kind::None:
    case PlaceReading::Kind::Unreadable: break;
    }
    return {};
}

// The panel's body asks the panel how wide it would like to be.
class SizedBody : public QWidget {
public:
    SizedBody(std::function<int(int)> width, QWidget* parent)
        : QWidget(parent), width_(std::move(width))
    {
    }
    QSize sizeHint() const override
    {
        // Only the width goes through the callback. It is asked again on each call, so the hint
        // follows what the lists hold at that time.
        const QSize base = QWidget::sizeHint();
        return {width_(base.width()), base.height()};
    }

private:
    std::function<int(int)> width_;
};

// The Locator column's editor hands what was typed to the panel instead of writing it into the
// list: the change goes through the document, and the list is made again from the map.
class PlaceDelegate : public QStyledItemDelegate {
public:
    PlaceDelegate(std::function<void(const QModelIndex&, const QString&)> typed, QObject* parent)
        : QStyledItemDelegate(parent), typed_(std::move(typed))
    {
    }
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        // The base class isn't called, so the cell keeps its old text until the list is rebuilt.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            typed_(index, line->text());
    }

private:
    std::function<void(const QModelIndex&, const QString&)> typed_;
};

}  // namespace

// Matches come in map order, a site's own name before its slots, and FindBar steps through them in
// that order. A switch is listed once even when both its callsign and its address match.
std::vector<MapPlace> findInMap(const NetworkModel& m, const QString& text)
{
    std::vector<MapPlace> found;
    // An empty text is contained in every name, so without this check the whole map would match.
    if (text.isEmpty())
        return found;
    auto has = [&text](const std::string& bytes) {
        return fromBytes(bytes).contains(text, Qt::CaseInsensitive);
    };
    for (int i = 1; i <= m.siteCount; ++i) {
        const Site& s = m.sites[i];
        if (has(s.name))
            found.push_back({i, 0, 0});
        for (int j = 1; j <= kSlotsPerSite; ++j) {
            const SwitchSlot& w = s.switches[j];
            if ((!w.callsign.empty() && has(w.callsign)) || (!w.address.empty() && has(w.address)))
                found.push_back({i, j, 0});
        }
    }
    return found;
}

// Finds the switch that a line of text mentions. The line is cut at blanks and punctuation, and
// the first word equal to a switch address wins. In "310001, 310002", with both in the map, the
// result is the switch with 310001, even if the other comes earlier in the map. The comparison is
// exact, with no partial matches.
MapPlace placeNamedIn(const NetworkModel& m, const QString& line)
{
    static const QRegularExpression word(QStringLiteral("[^\\s:'\",;()]+"));
    for (auto it = word.globalMatch(line); it.hasNext();) {
        const std::string token = toBytes(it.next().captured());
        for (int i = 1; i <= m.siteCount; ++i)
            for (int j = 1; j <= kSlotsPerSite; ++j)
                if (m.sites[i].switches[j].address == token)
                    return {i, j, 0};
    }
    return {};
}

// Gives the rectangle on the drawing that stands for a place. A valid link takes precedence over
// the site, then a valid slot narrows the site's icon to one switch. A place that isn't on the
// drawing gives a null rectangle.
QRectF placeRect(const Document& doc, const MapPlace& place)
{
    const Drawing& d = doc.drawing;
    if (place.link >= 1 && place.link < static_cast<int>(d.lines.size())) {
        const LineElement& l = d.lines[place.link];
        // A line may run leftwards or upwards, which would give a negative width or height. From
        // (100,50) to (40,80) the result is left 40, top 50, width 60, height 30.
        return QRectF(QPointF(l.x1, l.y1), QPointF(l.x2, l.y2)).normalized();
    }
    if (place.site < 1 || place.site >= static_cast<int>(d.icons.size()))
        return {};
    const IconElement& icon = d.icons[place.site];
    if (!slotIndexValid(place.slot))
        return QRectF(icon.left, icon.top, icon.width, icon.height);
    // A switch takes a third of the icon each way, centred on its slot offset. With an icon 90
    // wide at left 100 and an offset of 45, the centre is 145 and the rectangle runs from 130 to
    // 160.
    const qreal w = icon.width / 3, h = icon.height / 3;
    const qreal cx = icon.left + slotOffsetX(doc.model, place.site, place.slot);
    const qreal cy = icon.top + slotOffsetY(doc.model, place.site, place.slot);
    return QRectF(cx - w / 2, cy - h / 2, w, h);
}

// ---- NetworkPanel ----

NetworkPanel::NetworkPanel(Document& doc, QWidget* parent)
    : QDockWidget(QStringLiteral("Network"), parent), doc_(doc)
{
    // QMainWindow saves and restores the layout of its docks by object name, so changing this name
    // loses a saved position.
    setObjectName(QStringLiteral("networkPanel"));
    // Beside the map the panel is first as wide as both ends of a link, its Q and its
    // digipeaters need, up to half the window.
    auto* body = new SizedBody(
        [this](int base) {
            QTreeView* links = views_[2];
            // Takes the base width, removes the links view's own hint and puts in what the view
            // really needs. With base 280, hint 256, a frame of 1, a scroll bar of 16 and columns
            // adding up to 310, that is 280 - 256 + 2 + 16 + 310 = 352.
            int wanted = base - links->sizeHint().width() + 2 * links->frameWidth() +
                         links->verticalScrollBar()->sizeHint().width();
            for (int c = 0; c <= kLinkDigiColumn; ++c)
                wanted += linkColumnWidth(c);
            // A docked panel gets at most half its parent's width: with a parent 600 wide, the 352
            // wanted become 300. A floating one takes no room from the map and isn't limited.
            if (const QWidget* window = parentWidget(); window && !isFloating())
                wanted = std::min(wanted, window->width() / 2);
            return std::max(base, wanted);
        },
        this);
    filter_ = new QLineEdit(body);
    filter_->setObjectName(QStringLiteral("panelFilter"));
    filter_->setPlaceholderText(QStringLiteral("Filter"));
    filter_->setClearButtonEnabled(true);
    tabs_ = new QTabWidget(body);
    tabs_->setObjectName(QStringLiteral("panelTabs"));

    // The index 0, 1 or 2 identifies sites, switches or links in headers, titles, models_,
    // proxies_ and views_ alike, and refresh fills the columns in this order. A new column has to
    // be added in both places.
    const QStringList headers[3] = {
        {QStringLiteral("Name"), QStringLiteral("Kind"), QStringLiteral("DNIC"),
         QStringLiteral("Locator")},
        {QStringLiteral("Site"), QStringLiteral("Slot"), QStringLiteral("Callsign"),
         QStringLiteral("Address")},
        {QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Q"),
         QStringLiteral("Digi"), QStringLiteral("Length"), QStringLiteral("Bearing"),
         QStringLiteral("Path loss")},
    };
    const QString titles[3] = {QStringLiteral("Sites"), QStringLiteral("Switches"),
                               QStringLiteral("Links")};
    const char* names[3] = {"panelSites", "panelSwitches", "panelLinks"};
    for (int t = 0; t < 3; ++t) {
        models_[t] = new QStandardItemModel(0, static_cast<int>(headers[t].size()), this);
        models_[t]->setHorizontalHeaderLabels(headers[t]);
        proxies_[t] = new QSortFilterProxyModel(this);
        proxies_[t]->setSourceModel(models_[t]);
        proxies_[t]->setSortRole(kSortRole);
        // Column -1 makes the filter look at all columns, so a row stays when one of its cells
        // contains the text.
        proxies_[t]->setFilterKeyColumn(-1);
        proxies_[t]->setFilterCaseSensitivity(Qt::CaseInsensitive);
        auto* v = new QTreeView(tabs_);
        v->setObjectName(QString::fromLatin1(names[t]));
        v->setModel(proxies_[t]);
        v->setRootIsDecorated(false);
        v->setUniformRowHeights(true);
        v->setSortingEnabled(true);
        v->sortByColumn(-1, Qt::AscendingOrder);  // map order until a header is clicked
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setSelectionMode(QAbstractItemView::SingleSelection);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->installEventFilter(this);
        views_[t] = v;
        tabs_->addTab(v, titles[t]);
        // The selection model is replaced by setModel, so this connection must come after it. The
        // current row also becomes invalid when refresh removes the rows, and then no place is
        // reported.
        connect(v->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this, t](const QModelIndex& current) {
                    if (current.isValid())
                        emit placeSelected(placeAt(t, current));
                });
        connect(v, &QTreeView::activated, this, [this, t](const QModelIndex& index) {
            emit placeActivated(placeAt(t, index));
        });
        // One field feeds the three proxies, so switching tabs keeps the filter.
        connect(filter_, &QLineEdit::textChanged, proxies_[t],
                &QSortFilterProxyModel::setFilterFixedString);
    }

    // Only the Locator cells are editable; a double-click elsewhere still opens the dialog.
    views_[2]->viewport()->installEventFilter(this);
    // A stretched last column would take up spare width by itself; the widths are set by
    // fitLinkColumns and refresh instead.
    views_[2]->header()->setStretchLastSection(false);

    views_[0]->setEditTriggers(QAbstractItemView::DoubleClicked |
                               QAbstractItemView::EditKeyPressed);
    // The view doesn't take ownership of a column delegate, so the delegate gets the view as its
    // parent.
    views_[0]->setItemDelegateForColumn(
        kLocatorColumn,
        new PlaceDelegate(
            [this](const QModelIndex& index, const QString& typed) {
                // The site number is read now, because the index belongs to rows that may be gone
                // by the time the queued call runs.
                const int site = placeAt(0, index).site;
                if (typed == index.data().toString())
                    return;  // opened and left as it was
                // After the editor has closed: the list is made anew from the map.
                QMetaObject::invokeMethod(
                    this, [this, site, typed] { placeTyped(site, typed); }, Qt::QueuedConnection);
            },
            views_[0]));

    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(filter_);
    layout->addWidget(tabs_, 1);
    // Set only after the views exist, because the body's size hint reads views_[2].
    setWidget(body);
    refresh();
}

// Accepts an index of any column, maps it through sorting and filtering to the source row and
// reads the place from column 0. The index must be valid: an invalid one gives row -1, for which
// there is no item. The callers here check it or get it from an activated row.
MapPlace NetworkPanel::placeAt(int table, const QModelIndex& proxyIndex) const
{
    const QModelIndex source = proxies_[table]->mapToSource(proxyIndex);
    const QVariantList v =
        models_[table]->item(source.row(), 0)->data(kPlaceRole).toList();
    if (v.size() != 3)
        return {};
    return {v[0].toInt(), v[1].toInt(), v[2].toInt()};
}

void NetworkPanel::placeTyped(int site, const QString& typed)
{
    const NetworkModel& m = doc_.model;
    // The call was queued, so the map may have lost this site since the text was typed.
    if (!siteIndexValid(m, site))
        return;
    // No value means the input wasn't understood; an empty string is a valid answer and clears the
    // place.
    const std::optional<std::string> kept = placeTextFromInput(toBytes(typed));
    if (!kept) {
        // The list is rebuilt before the modal box opens, so it shows the map's own text while the
        // message is up.
        refresh();
        showAppMessage(this,
                       QStringLiteral("\"%1\" is not a locator.\r\n").arg(typed) +
                           QString::fromLatin1(placeFormHelp()),
                       QMessageBox::Warning);
        return;
    }
    // Emptying the cell of a site whose field holds someone else's text leaves that text.
    if (kept->empty() && sitePlace(m.sites[site]).kind == PlaceReading::Kind::Unreadable) {
        refresh();
        return;
    }
    // The map isn't changed here. The receiver of the signal makes the change, with the text
    // already in the form in which it is kept.
    emit sitePlaceEdited(site, fromBytes(*kept));
}

// Rebuilds the three lists from the model. The current row is lost and indexes taken earlier no
// longer hold, so callers must not keep any across this call.
void NetworkPanel::refresh()
{
    const NetworkModel& m = doc_.model;
    // Only the rows are removed; clear() would drop the column headers too.
    for (QStandardItemModel* model : models_)
        model->removeRows(0, model->rowCount());
    for (int i = 1; i <= m.siteCount; ++i) {
        const Site& s = m.sites[i];
        QStandardItem* place = cell(placeCellText(s));
        place->setEditable(true);
        QList<QStandardItem*> cells = {cell(fromBytes(s.name)),
                                       cell(QString::fromLatin1(kindText(s.kind))),
                                       cell(fromBytes(s.dnic)), place};
        // The note about foreign text goes on the Locator cell alone, which would otherwise just
        // look empty. A normal place description goes on the whole row.
        if (sitePlace(s).kind == PlaceReading::Kind::Unreadable)
            place->setToolTip(QStringLiteral("The place field holds other text, kept as it is: "
                                             "the site has no place"));
        else if (const QString tip = sitePlaceTooltip(m, i); !tip.isEmpty())
            for (QStandardItem* c : cells)
                c->setToolTip(tip);
        models_[0]->appendRow(row({i, 0, 0}, cells));
        for (int j = 1; j <= kSlotsPerSite; ++j) {
            if (!hasSwitch(s, j))
                continue;
            // The slot gets its number as sort key; the other cells sort by their text.
            models_[1]->appendRow(row({i, j, 0}, {cell(fromBytes(s.name)),
                                                   cell(QString::number(j), j),
                                                   cell(fromBytes(s.switches[j].callsign)),
                                                   cell(fromBytes(s.switches[j].address))}));
        }
    }
    for (int k = 1; k <= m.linkCount; ++k) {
        const Link& l = m.links[k];
        const LinkFigures f = linkFigures(m, k);
        // Unknown figures sort after every known one.
        const double none = std::numeric_limits<double>::infinity();
        // An unknown figure leaves its cell empty but still carries a number as key, so the column
        // compares numbers throughout. The bearing column shows both directions and sorts by the
        // forward one.
        QList<QStandardItem*> cells = {
            cell(endText(m, l.fromSite, l.fromSlot)), cell(endText(m, l.toSite, l.toSlot)),
            cell(QString::fromStdString(singleText(l.q)), double(l.q)), cell(fromBytes(l.digi)),
            cell(f.lengthKm ? fromBytes(kilometresText(*f.lengthKm)) : QString(),
                 f.lengthKm.value_or(none)),
            cell(f.bearing ? fromBytes(degreesText(*f.bearing) + " / " +
                                       degreesText(*f.bearingBack))
                           : QString(),
                 f.bearing.value_or(none)),
            cell(f.pathLossDb ? fromBytes(decibelText(*f.pathLossDb)) : QString(),
                 f.pathLossDb.value_or(none))};
        if (const QString tip = linkPlaceTooltip(m, k); !tip.isEmpty())
            for (QStandardItem* c : cells)
                c->setToolTip(tip);
        // Link rows carry 0 for site and slot, and placeRect looks at the link first.
        models_[2]->appendRow(row({0, 0, k}, cells));
    }
    // First fits all columns to their contents, then fitLinkColumns corrects the first four of the
    // links list. The other order would undo the shortened ends.
    for (QTreeView* v : views_)
        for (int c = 0; c < v->model()->columnCount(); ++c)
            v->resizeColumnToContents(c);
    fitLinkColumns();
}

int NetworkPanel::linkColumnWidth(int column) const
{
    // Goes through the base class pointer because QTreeView makes sizeHintForColumn protected,
    // while it is public in QAbstractItemView. The header counts as well, so a column of short
    // values still shows its title.
    const QAbstractItemView* v = views_[2];
    return std::max(v->sizeHintForColumn(column), views_[2]->header()->sectionSizeHint(column));
}

// The links list at any width: Q and Digi whole, the two ends sharing what is left (cut short
// with an ellipsis when they must, never below a few letters); the figures follow, scrolled to.
void NetworkPanel::fitLinkColumns()
{
    QHeaderView* header = views_[2]->header();
    // What is left for the two ends once Q and Digi have their full width. It can be negative in a
    // very narrow panel; the minimum width below takes care of that.
    const int room = views_[2]->viewport()->width() - linkColumnWidth(kLinkQColumn) -
                     linkColumnWidth(kLinkDigiColumn);
    const int least = views_[2]->fontMetrics().horizontalAdvance(QStringLiteral("MMM"));
    const int from = linkColumnWidth(0), to = linkColumnWidth(1);
    int fromWidth = from, toWidth = to;
    if (from + to > room) {
        // A short end keeps its full width and leaves the rest to the other. With room 300, ends
        // of 100 and 260 become 100 and 200, while ends of 200 and 180 both become 150. The second
        // line uses the width just given to the first, so the order matters. In a tiny room both
        // fall back to the minimum, or to their own width if that is smaller.
        const int half = std::max(least, room / 2);
        fromWidth = std::min(from, std::max(half, room - to));
        toWidth = std::min(to, std::max(half, room - fromWidth));
    }
    header->resizeSection(0, fromWidth);
    header->resizeSection(1, toWidth);
    for (int c : {kLinkQColumn, kLinkDigiColumn})
        header->resizeSection(c, linkColumnWidth(c));
}

// Visibility is tested before the base class changes it, so showing a panel that is already
// visible doesn't rebuild the lists and lose the current row.
void NetworkPanel::setVisible(bool visible)
{
    // Hidden, the panel is not kept up to date by every change; shown, it lists the map anew,
    // before the window lays it out by the width its lists need.
    if (visible && !isVisible())
        refresh();
    QDockWidget::setVisible(visible);
}

// Serves two objects: the viewport of the links list for its size, and the list itself for its
// keys. The resize event is passed on after the columns are fitted.
bool NetworkPanel::eventFilter(QObject* watched, QEvent* event)
{
    const bool press = event->type() == QEvent::KeyPress;
    // The null check is needed because events can arrive while the constructor is still filling
    // views_.
    if (views_[2] && watched == views_[2]->viewport() && event->type() == QEvent::Resize)
        fitLinkColumns();
    // Qt sends ShortcutOverride before it tries the shortcuts. Accepting it makes the key arrive
    // here as a normal key press instead of triggering a shortcut, and only that press asks for
    // the deletion.
    if (watched == views_[2] && (press || event->type() == QEvent::ShortcutOverride)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            // The row's own link, before the window's Delete of what the map has selected.
            event->accept();
            const QModelIndex current = views_[2]->currentIndex();
            if (press && current.isValid())
                emit deleteLinkRequested(placeAt(2, current).link);
            // The key is consumed even when no row is current, so Delete in this list doesn't
            // reach the window.
            return true;
        }
    }
    return QDockWidget::eventFilter(watched, event);
}

// ---- FindBar ----

FindBar::FindBar(Document& doc, QWidget* parent) : QToolBar(QStringLiteral("Find"), parent), doc_(doc)
{
    setObjectName(QStringLiteral("findBar"));
    setMovable(false);
    addWidget(new QLabel(QStringLiteral(" Find: "), this));
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("findField"));
    field_->setPlaceholderText(QStringLiteral("site name, callsign or address"));
    field_->setClearButtonEnabled(true);
    field_->setMaximumWidth(260);
    field_->installEventFilter(this);
    addWidget(field_);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("findCount"));
    addWidget(count_);
    // Typing only counts the matches; the map isn't moved until Return or F3 calls findNext.
    connect(field_, &QLineEdit::textChanged, this, &FindBar::search);
    connect(field_, &QLineEdit::returnPressed, this, &FindBar::findNext);
}

// The bar is shown before the field gets the focus, since a hidden widget can't take it. The old
// text is selected, so typing replaces it.
void FindBar::start()
{
    show();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
    // Reopening with the same text sends no textChanged, so the count is renewed here for the map
    // as it is now.
    search();
}

void FindBar::search()
{
    matches_ = findInMap(doc_.model, field_->text());
    // -1 means before the first match, so the next findNext goes to match 0.
    current_ = -1;
    if (field_->text().isEmpty())
        count_->clear();
    else if (matches_.empty())
        count_->setText(QStringLiteral(" not found"));
    else
        count_->setText(QStringLiteral(" %1 found").arg(matches_.size()));
}

void FindBar::findNext()
{
    // The map may have changed since the text was typed.
    const std::vector<MapPlace> now = findInMap(doc_.model, field_->text());
    // If the matches differ from the last search, the old position means nothing and stepping
    // starts again from the first.
    if (now != matches_) {
        matches_ = now;
        current_ = -1;
    }
    if (matches_.empty()) {
        count_->setText(field_->text().isEmpty() ? QString() : QStringLiteral(" not found"));
        return;
    }
    // Wraps around: with 3 matches, -1 becomes 0, and after position 2 comes 0 again, shown as "1
    // of 3". The list isn't empty here, so the remainder is defined.
    current_ = (current_ + 1) % static_cast<int>(matches_.size());
    count_->setText(QStringLiteral(" %1 of %2").arg(current_ + 1).arg(matches_.size()));
    emit placeFound(matches_[current_]);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    // Escape in the field closes the bar and gives the focus to its parent, so that it doesn't
    // stay with a hidden field. Text and matches are kept for the next F3.
    if (watched == field_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        hide();
        if (parentWidget())
            parentWidget()->setFocus();
        return true;
    }
    return QToolBar::eventFilter(watched, event);
}

}  // namespace kestrel
