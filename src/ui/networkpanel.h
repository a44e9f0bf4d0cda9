#pragma once
// Finding and listing: the network panel (a dock listing sites, switches and links, sortable
// and filterable) and the find bar (site name, callsign or address as you type). Both only
// point at places on the map; every change still goes through the dialogs and the document.

#include <QDockWidget>
#include <QToolBar>
#include <vector>

#include "model/document.h"

class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTabWidget;
class QTreeView;

namespace kestrel {

// A place on the map: a site (slot 0), one of its switches, or a link.
struct MapPlace {
    int site = 0;
    int slot = 0;
    int link = 0;
    bool operator==(const MapPlace&) const = default;
};

// What the find bar finds for `text`, ignoring case: each site whose name contains it, then each
// of its switches whose callsign or address contains it, in site and slot order. Nothing for an
// empty text.
std::vector<MapPlace> findInMap(const NetworkModel& m, const QString& text);

// The switch whose address a message names (the first word that is one), or no place.
MapPlace placeNamedIn(const NetworkModel& m, const QString& line);

// The rectangle of a place in map units: the icon, the switch's cell, or the line's extent.
QRectF placeRect(const Document& doc, const MapPlace& place);

class NetworkPanel : public QDockWidget {
    Q_OBJECT
public:
    explicit NetworkPanel(Document& doc, QWidget* parent = nullptr);

    // Lists the map again (after any change of the document).
    void refresh();

    QTabWidget* tabs() const { return tabs_; }
    QLineEdit* filter() const { return filter_; }
    // The view of the sites (0), switches (1) or links (2) table.
    QTreeView* view(int table) const { return views_[table]; }
    // The sites table's editable column: a site's locator (or LAT,LON) as typed.
    static constexpr int kLocatorColumn = 3;

signals:
    // A row was chosen: show the place on the map.
    void placeSelected(const kestrel::MapPlace& place);
    // A row was double-clicked: open the node's dialog or the link editor.
    void placeActivated(const kestrel::MapPlace& place);
    // Delete on a row of the links table.
    void deleteLinkRequested(int link);
    // A site's place was typed in the Locator column: `place` is the text to keep (Windows-1252
    // as QString), already checked. A text that is no place is refused by the panel itself.
    void sitePlaceEdited(int site, const QString& place);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void setVisible(bool visible) override;

private:
    MapPlace placeAt(int table, const QModelIndex& proxyIndex) const;
    void placeTyped(int site, const QString& typed);
    // What a column of the links list needs to show its header and every row whole.
    int linkColumnWidth(int column) const;
    void fitLinkColumns();

    Document& doc_;
    QLineEdit* filter_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QStandardItemModel* models_[3] = {};
    QSortFilterProxyModel* proxies_[3] = {};
    QTreeView* views_[3] = {};
};

class FindBar : public QToolBar {
    Q_OBJECT
public:
    explicit FindBar(Document& doc, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    // Shows the bar and puts the focus in its field, its text highlighted.
    void start();
    // The next match after the last one shown (the first after new text); shows it.
    void findNext();
    const std::vector<MapPlace>& matches() const { return matches_; }

signals:
    void placeFound(const kestrel::MapPlace& place);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void search();

    Document& doc_;
    QLineEdit* field_ = nullptr;
    QLabel* count_ = nullptr;
    std::vector<MapPlace> matches_;
    int current_ = -1;
};

}  // namespace kestrel
