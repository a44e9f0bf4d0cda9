#pragma once
// The panel of Compile > "Verify": the calls through the files the map's build would write, as
// verify reports them: the loops and dead ends (one row per switch and path) and the weak spots,
// every link and site whose failure loses calls, most lost first. Choosing a row shows its
// element on the map: a loop or dead end opens the route view of its switch, a weak spot the
// weak-spot view with the element framed.

#include <QDockWidget>
#include <vector>

#include "compile/callmodel.h"

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace kestrel {

class MainWindow;

class VerifyPanel : public QDockWidget {
    Q_OBJECT
public:
    explicit VerifyPanel(MainWindow& window);

    // Follows every call of the open map and analyses every single failure; shows the panel.
    void run();

    QTreeWidget* rows() const { return rows_; }
    QString summaryText() const;

private:
    struct Row {
        bool failure = false;
        SwitchRef from;           // a loop or dead end: its switch
        NetworkElement element;  // a weak spot
    };
    void choose(QTreeWidgetItem* item);

    MainWindow& window_;
    QLabel* summary_ = nullptr;
    QTreeWidget* rows_ = nullptr;
    std::vector<Row> shown_;
};

}  // namespace kestrel
