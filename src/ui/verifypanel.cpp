/*
 * Runs the call model over the open map and lists its loops, dead ends and weak spots in a
 * two-column tree. run() rebuilds the tree together with shown_, the records of what the rows
 * point at; an item carries only its index into shown_. choose() goes the other way, from a
 * selected item through that index to the overlay and the place on the map. The tree and shown_
 * therefore have to be cleared and filled together.
 */
#include "ui/verifypanel.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/calloverlay.h"
#include "ui/mainwindow.h"
#include "ui/networkpanel.h"
#include "ui/text1252.h"

namespace kestrel {

namespace {
constexpr int kRowRole = Qt::UserRole + 1;
}

VerifyPanel::VerifyPanel(MainWindow& window)
    : QDockWidget(QStringLiteral("Verify"), &window), window_(window)
{
    setObjectName(QStringLiteral("verifyPanel"));
    auto* body = new QWidget(this);
    summary_ = new QLabel(body);
    summary_->setObjectName(QStringLiteral("verifySummary"));
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    rows_ = new QTreeWidget(body);
    rows_->setObjectName(QStringLiteral("verifyRows"));
    rows_->setColumnCount(2);
    rows_->setHeaderLabels({QStringLiteral("What"), QStringLiteral("Calls")});
    rows_->setRootIsDecorated(true);
    // The spare width goes to the text column; left on, this would stretch the narrow count
    // column.
    rows_->header()->setStretchLastSection(false);
    rows_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    rows_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(summary_);
    layout->addWidget(rows_, 1);
    setWidget(body);
    // currentItemChanged covers the keyboard, and itemClicked a click on the row that is already
    // current, which changes nothing and would otherwise be ignored. A click on another row
    // reaches choose() through both.
    connect(rows_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { choose(item); });
    connect(rows_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { choose(item); });
}

QString VerifyPanel::summaryText() const { return summary_->text(); }

void VerifyPanel::run()
{
    const Document& doc = window_.document();
    const NetworkModel& m = doc.model;
    const CallModel calls(m, CallModelSettings{.inputFolder = documentFolder(doc),
                                               .allowTextsOutside = doc.allowTextsOutside});
    rows_->clear();
    shown_.clear();
    if (calls.stopped())
        return;
    summary_->setText(QStringLiteral("Calls of the files the build would write: ") +
                      QString::fromLatin1(callSummaryText(calls.walks()).c_str()));

    auto addRow = [&](QTreeWidgetItem* parent, const QString& what, int count, const Row& row) {
        auto* item = new QTreeWidgetItem(parent, {what, QString::number(count)});
        // A loop's path is longer than the panel is wide: the whole row under the pointer.
        item->setToolTip(0, what);
        // The index is taken before the push, so the first row gets 0 and matches its record's
        // position.
        item->setData(0, kRowRole, static_cast<int>(shown_.size()));
        shown_.push_back(row);
    };
    const struct {
        CallEnd kind;
        const char* title;
    } ends[] = {{CallEnd::Loop, "Loops"}, {CallEnd::DeadEnd, "Dead ends"}};
    for (const auto& e : ends) {
        const std::vector<CallGroup> groups = groupCallEnds(calls.walks(), e.kind);
        auto* top = new QTreeWidgetItem(rows_, {QString::fromLatin1(e.title), QString()});
        for (const CallGroup& g : groups)
            addRow(top, fromBytes(callGroupText(m, calls.walks(), g, e.kind)),
                   static_cast<int>(g.destinations.size()), {false, g.from, {}});
        // Headings count their rows, not calls: two groups of 5 and 3 destinations show 2 here.
        top->setText(1, QString::number(top->childCount()));
        top->setExpanded(true);
    }
    auto* weak = new QTreeWidgetItem(rows_, {QStringLiteral("Weak spots"), QString()});
    for (const FailureImpact& f : calls.singleFailures())
        addRow(weak, fromBytes(elementText(m, f.element)), static_cast<int>(f.lost.size()),
               {true, {}, f.element});
    weak->setText(1, QString::number(weak->childCount()));
    weak->setExpanded(true);
    show();
    raise();
}

void VerifyPanel::choose(QTreeWidgetItem* item)
{
    // Headings carry no index; without this test their missing value would read as 0 and open the
    // first row.
    if (!item || !item->data(0, kRowRole).isValid())
        return;
    const Row& row = shown_.at(static_cast<std::size_t>(item->data(0, kRowRole).toInt()));
    CallOverlay* overlay = window_.callOverlay();
    if (!row.failure) {
        overlay->showRoutes(row.from);
        window_.showPlace({row.from.site, row.from.slot, 0});
        return;
    }
    // Moving between weak spots keeps the view that is already open instead of asking for it
    // again.
    if (overlay->mode() != CallOverlay::Mode::WeakSpots)
        overlay->showWeakSpots();
    // A link goes in the third part of the place and a site in the first, with 0 for the parts
    // that do not apply.
    window_.showPlace(row.element.kind == ElementKind::Link ? MapPlace{0, 0, row.element.index}
                                                            : MapPlace{row.element.index, 0, 0});
}

}  // namespace kestrel
