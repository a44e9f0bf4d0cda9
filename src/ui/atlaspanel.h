#pragma once
// The open map checked against its neighbouring maps (Compile > "Check against neighbouring
// maps…"): the map files picked for it (remembered per map), the findings in a dock, and marks
// over the map's interface slots while the dock is open — matched, warning, error, not checked —
// painted by the canvas over the drawing, which they never change. The neighbours are read once
// when picked (or on "Check again"); the open map is checked again after each of its changes.

#include <QDockWidget>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "compile/atlas.h"
#include "model/document.h"
#include "ui/networkpanel.h"

class QLabel;
class QPainter;
class QPushButton;
class QTreeWidget;

namespace kestrel {

class AtlasPanel : public QDockWidget {
    Q_OBJECT
public:
    explicit AtlasPanel(Document& doc, QWidget* parent = nullptr);
    ~AtlasPanel() override;

    // The menu command: the maps remembered for the open one, as the user leaves them in the
    // chooser, then the check. Nothing happens when the chooser is cancelled.
    void choose();
    // Reads `files` and checks the open map against them, and shows the dock. False, with a
    // message, when a file cannot be read or is the open map or another one given again;
    // what was shown before then stays.
    bool checkAgainst(const QStringList& files);
    // Checks the open map again against the neighbours last read.
    void recheck();
    // Reads the neighbours' files again, then checks.
    void reload();
    // Forgets the neighbours and hides the dock (another map was opened).
    void clear();

    // The neighbours' files, as checked.
    QStringList files() const { return files_; }
    const AtlasReport& report() const { return report_; }
    // The open map first, then the neighbours.
    const std::vector<AtlasMap>& maps() const { return maps_; }
    QTreeWidget* findings() const { return list_; }
    QLabel* summary() const { return summary_; }

    // The state of an interface slot of the open map, as marked; nothing when it is not one or
    // no check was run.
    std::optional<AtlasSlotState> slotState(int site, int slot) const;
    // Where a row of the list is on the open map (no place when the row names none there).
    MapPlace rowPlace(int row) const;
    // The row chosen last, whose place is marked strongest; -1 for none.
    int chosenRow() const { return chosen_; }

    // Paints the marks over the map at the canvas's zoom, while the dock is shown.
    void paintMarks(QPainter& p, qreal zoom) const;

    // The chooser, replaceable so tests can answer it: gets the files remembered for the open
    // map, returns those to check, or nothing when cancelled.
    std::function<std::optional<QStringList>(const QStringList& remembered)> chooseMaps;

    // Remembering per map between runs; only the program turns it on (see MainWindow).
    void setSettingsOn(bool on) { settingsOn_ = on; }
    QStringList rememberedFor(const QString& mapFile) const;

signals:
    // A row was chosen: show its place on the map.
    void placeSelected(const kestrel::MapPlace& place);
    // The marks changed: the canvas paints them again.
    void marksChanged();

private:
    void run();
    void fill();
    void remember(const QStringList& files);
    QString openMapFile() const;
    std::optional<QStringList> runChooser(const QStringList& remembered);

    Document& doc_;
    DocumentSubscription changes_;
    QLabel* summary_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QPushButton* chooseButton_ = nullptr;
    QPushButton* reloadButton_ = nullptr;
    QStringList files_;
    std::vector<std::unique_ptr<NetworkModel>> neighbours_;
    std::vector<AtlasMap> maps_;
    AtlasReport report_;
    std::vector<MapPlace> rowPlaces_;
    int chosen_ = -1;
    bool justChosen_ = false;  // the current row changed since the last click
    bool settingsOn_ = false;
};

}  // namespace kestrel
