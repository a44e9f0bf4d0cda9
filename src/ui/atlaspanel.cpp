/*
 * Checks the open map against neighbouring map files and shows the result as a list of findings
 * and as marks painted on the map. Choosing or reloading files goes through checkAgainst, which
 * reads the neighbours and calls run; run rebuilds maps_, gets a new report and has fill rebuild
 * the list. Edits to the document come in through the subscription and run the check again on the
 * neighbours already in memory. Entry 0 of maps_ is the open map and entry k + 1 is
 * neighbours_[k], read from files_[k], so these three must change together. rowPlaces_ runs
 * parallel to the rows of the list.
 */
#include "ui/atlaspanel.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "model/drawing.h"
#include "model/maintenance.h"
#include "model/mapfile.h"
#include "ui/application.h"
#include "ui/messages.h"
#include "ui/text1252.h"
#include "ui/units.h"

namespace kestrel {

namespace {

// One settings value holds a map from a map's absolute file name to the list of its neighbours'
// file names.
const QString kRememberedKey = QStringLiteral("atlas/neighbours");

// The picker: the files checked against, with Add and Remove.
class AtlasMapsDialog : public QDialog {
public:
    AtlasMapsDialog(const QStringList& files, QWidget* parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("atlasMapsDialog"));
        setWindowTitle(QStringLiteral("Neighbouring maps"));
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Maps to check this map against:"), this));
        list_ = new QListWidget(this);
        list_->setObjectName(QStringLiteral("atlasMapList"));
        list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list_->addItems(files);
        layout->addWidget(list_);
        auto* row = new QHBoxLayout;
        auto* add = new QPushButton(QStringLiteral("&Add…"), this);
        add->setObjectName(QStringLiteral("atlasAdd"));
        auto* remove = new QPushButton(QStringLiteral("&Remove"), this);
        remove->setObjectName(QStringLiteral("atlasRemove"));
        row->addWidget(add);
        row->addWidget(remove);
        row->addStretch();
        layout->addLayout(row);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Check"));
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(add, &QPushButton::clicked, this, [this] {
            // The file box opens in the folder of the last map listed; with an empty list the
            // folder is left to Qt.
            const QString folder =
                list_->count() ? QFileInfo(list_->item(list_->count() - 1)->text()).absolutePath()
                               : QString();
            const QStringList picked = QFileDialog::getOpenFileNames(
                this, QStringLiteral("Neighbouring maps"), folder,
                QStringLiteral("Map files (*.map);;All files (*.*)"));
            // Skips a file whose text is already listed. The comparison is by spelling, so
            // checkAgainst still has to look for repeats among the absolute names.
            for (const QString& f : picked)
                if (list_->findItems(f, Qt::MatchExactly).isEmpty())
                    list_->addItem(f);
        });
        // Deleting a QListWidgetItem also takes it out of its list, and selectedItems returns a
        // separate list of pointers, so removing rows does not disturb the loop.
        connect(remove, &QPushButton::clicked, this, [this] { qDeleteAll(list_->selectedItems()); });
    }
    // The order of the rows is kept, and it becomes the order of files_ and so the numbering of
    // the neighbours in the report.
    QStringList files() const
    {
        QStringList out;
        for (int k = 0; k < list_->count(); ++k)
            out << list_->item(k)->text();
        return out;
    }

private:
    QListWidget* list_ = nullptr;
};

const QColor kMatched(0x2e, 0x7d, 0x32);
const QColor kWarning(0xef, 0x6c, 0x00);
const QColor kError(0xc6, 0x28, 0x28);
const QColor kNotChecked(0x75, 0x75, 0x75);
// Partly transparent (alpha 0xb0 of 0xff), so the link or icon under the highlight stays visible.
const QColor kChosen(0xff, 0xd6, 0x00, 0xb0);

QColor stateColour(AtlasSlotState s)
{
    switch (s) {
    case AtlasSlotState::Matched:
        return kMatched;
    case AtlasSlotState::Warning:
        return kWarning;
    case AtlasSlotState::Error:
        return kError;
    case AtlasSlotState::NotChecked:
        return kNotChecked;
    }
    // Reached only for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new state is added without a colour.
    return kNotChecked;
}

// The place a side names on its map: the link, else the interface slot, else the switch.
MapPlace placeOf(const AtlasSide& side)
{
    // Zero stands for "none" in these numbers. A link is returned with site 0, so paintMarks
    // highlights either a line or a slot for a place, not both.
    if (side.link != 0)
        return {0, 0, side.link};
    if (side.interfaceSlot.site != 0)
        return {side.interfaceSlot.site, side.interfaceSlot.slot, 0};
    // When the switch is unset too, site and link both come out 0, and the row's handlers then
    // emit no placeSelected.
    return {side.realSwitch.site, side.realSwitch.slot, 0};
}

}  // namespace

AtlasPanel::AtlasPanel(Document& doc, QWidget* parent)
    : QDockWidget(QStringLiteral("Neighbouring maps"), parent), doc_(doc)
{
    setObjectName(QStringLiteral("atlasPanel"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    summary_ = new QLabel(body);
    summary_->setObjectName(QStringLiteral("atlasSummary"));
    summary_->setWordWrap(true);
    list_ = new QTreeWidget(body);
    list_->setObjectName(QStringLiteral("atlasFindings"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setHeaderLabels({QStringLiteral("Severity"), QStringLiteral("On this map"),
                            QStringLiteral("Neighbour"), QStringLiteral("Finding")});
    list_->header()->setStretchLastSection(true);
    auto* buttons = new QHBoxLayout;
    chooseButton_ = new QPushButton(QStringLiteral("&Maps…"), body);
    chooseButton_->setObjectName(QStringLiteral("atlasChoose"));
    reloadButton_ = new QPushButton(QStringLiteral("Check &again"), body);
    reloadButton_->setObjectName(QStringLiteral("atlasReload"));
    buttons->addWidget(chooseButton_);
    buttons->addWidget(reloadButton_);
    buttons->addStretch();
    layout->addWidget(summary_);
    layout->addWidget(list_);
    layout->addLayout(buttons);
    setWidget(body);

    connect(chooseButton_, &QPushButton::clicked, this, &AtlasPanel::choose);
    connect(reloadButton_, &QPushButton::clicked, this, &AtlasPanel::reload);
    // chosen_ is set before marksChanged goes out, so a repaint it causes already highlights the
    // new row. A null item, when no row is current, gives -1, for which rowPlace returns an empty
    // place.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        chosen_ = item ? list_->indexOfTopLevelItem(item) : -1;
        justChosen_ = true;
        emit marksChanged();
        const MapPlace place = rowPlace(chosen_);
        if (place.site != 0 || place.link != 0)
            emit placeSelected(place);
    });
    // A click on the row chosen already shows its place again (the click that chose it has
    // shown it once).
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // On a mouse click the row becomes current first and itemClicked follows. The first click
        // on row 2 finds justChosen_ true, clears it and emits nothing more; a second click on row
        // 2 finds it false and shows the place again.
        const bool again = !justChosen_;
        justChosen_ = false;
        const MapPlace place = rowPlace(list_->indexOfTopLevelItem(item));
        if (again && item == list_->currentItem() && (place.site != 0 || place.link != 0))
            emit placeSelected(place);
    });
    // paintMarks draws nothing while the panel is hidden, so showing or hiding it changes what the
    // map has to display.
    connect(this, &QDockWidget::visibilityChanged, this, [this] { emit marksChanged(); });
    // The mask drops changes that cannot alter a finding: a save that reports Dirty and FileName
    // leaves 0 and runs no check, while any other bit does. Replaced without FileName also goes to
    // the second branch, which keeps the neighbours and checks again.
    changes_ = doc_.subscribe([this](const DocumentChange& c) {
        // Another map opened (or a new one): its neighbours are not this one's.
        if (c.has(DocumentChange::Replaced) && c.has(DocumentChange::FileName))
            clear();
        else if (!maps_.empty() && (c.what & ~(DocumentChange::Dirty | DocumentChange::History |
                                               DocumentChange::FileName)) != 0)
            recheck();
    });
}

AtlasPanel::~AtlasPanel() = default;

// Empty for an untitled map, which remember and rememberedFor take as "no key to store under".
QString AtlasPanel::openMapFile() const
{
    if (doc_.model.currentFileName == kUntitledMap)
        return {};
    return QFileInfo(fileNameFromBytes(doc_.model.currentFileName)).absoluteFilePath();
}

QStringList AtlasPanel::rememberedFor(const QString& mapFile) const
{
    if (!settingsOn_ || mapFile.isEmpty())
        return {};
    return programSettings().value(kRememberedKey).toMap().value(mapFile).toStringList();
}

void AtlasPanel::remember(const QStringList& files)
{
    const QString key = openMapFile();
    if (!settingsOn_ || key.isEmpty())
        return;
    // The whole map is read, changed in one entry and written back, so the neighbours remembered
    // for other maps are kept.
    QSettings st = programSettings();
    QVariantMap all = st.value(kRememberedKey).toMap();
    all.insert(key, files);
    st.setValue(kRememberedKey, all);
}

// No value means the choice was cancelled; an empty list means it was confirmed with no files, and
// choose answers that with a message. chooseMaps, when set, takes the place of the dialog.
std::optional<QStringList> AtlasPanel::runChooser(const QStringList& remembered)
{
    if (chooseMaps)
        return chooseMaps(remembered);
    AtlasMapsDialog dialog(remembered, window());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.files();
}

void AtlasPanel::choose()
{
    // The files of the current check come first; the remembered ones are offered when there is no
    // check yet, as after clear.
    QStringList remembered = files_.isEmpty() ? rememberedFor(openMapFile()) : files_;
    const std::optional<QStringList> picked = runChooser(remembered);
    if (!picked)
        return;
    if (picked->isEmpty()) {
        showAppMessage(this, QStringLiteral("No neighbouring map chosen."));
        return;
    }
    // Stores files_, not the picked list, because checkAgainst has filled it with absolute names.
    // A failed check leaves the remembered list alone.
    if (checkAgainst(*picked))
        remember(files_);
}

// Returns false with a message, and with the previous check untouched, when a file is repeated or
// cannot be read. The members are replaced only after the last file has been read.
bool AtlasPanel::checkAgainst(const QStringList& files)
{
    // Entry 0 is the open map, so names[k] belongs to files[k - 1]. This numbering matches maps_
    // in run.
    std::vector<std::string> names{fileNameToBytes(openMapFile())};
    for (const QString& f : files)
        names.push_back(fileNameToBytes(QFileInfo(f).absoluteFilePath()));
    if (const auto twice = repeatedFile(names)) {
        // The later of the two entries is the one reported. With names {open, a, b} and a pair (0,
        // 2), files[1], which is b, is named as the map open in the window.
        const QString again = files[static_cast<int>(twice->second) - 1];
        showAppMessage(this,
                       twice->first == 0
                           ? QStringLiteral("%1 is the map open in the window.").arg(again)
                           : QStringLiteral("%1 is given twice.").arg(again),
                       QMessageBox::Warning);
        return false;
    }
    // Models are collected in a local vector: if the third of three files fails, the two already
    // read are dropped and neighbours_ still matches files_.
    std::vector<std::unique_ptr<NetworkModel>> read;
    for (std::size_t k = 1; k < names.size(); ++k) {
        auto model = std::make_unique<NetworkModel>();
        const MapReadResult r = readMapFile(names[k], *model);
        if (!r.ok) {
            showAppMessage(this, fromBytes(r.message), QMessageBox::Warning);
            return false;
        }
        read.push_back(std::move(model));
    }
    // On a reload `files` is a reference to files_ itself, so this clear empties the parameter as
    // well. The loop below therefore refills from names, and `files` must not be read after this
    // point.
    files_.clear();
    for (std::size_t k = 1; k < names.size(); ++k)
        files_ << fileNameFromBytes(names[k]);
    // The old models are destroyed here while maps_ still points to them, so nothing may use maps_
    // before run rebuilds it.
    neighbours_ = std::move(read);
    // A row number from the old files means nothing in the new list; -1 keeps fill from restoring
    // it.
    chosen_ = -1;
    run();
    show();
    raise();
    return true;
}

void AtlasPanel::reload()
{
    if (!files_.isEmpty())
        checkAgainst(files_);
}

void AtlasPanel::recheck()
{
    if (!maps_.empty())
        run();
}

// Used when another map takes the window. The remembered list in the settings stays, so choose can
// offer it again when that map is reopened.
void AtlasPanel::clear()
{
    files_.clear();
    neighbours_.clear();
    maps_.clear();
    report_ = {};
    rowPlaces_.clear();
    chosen_ = -1;
    list_->clear();
    summary_->clear();
    hide();
    emit marksChanged();
}

void AtlasPanel::run()
{
    maps_.clear();
    const std::string self = doc_.model.currentFileName == kUntitledMap
                                 ? std::string("this map")
                                 : doc_.model.currentFileName;
    // Points at the live document model, not a copy, so a recheck sees the latest edits without
    // reading the open map from disk.
    maps_.push_back({self, &doc_.model});
    for (std::size_t k = 0; k < neighbours_.size(); ++k)
        maps_.push_back({fileNameToBytes(files_[static_cast<int>(k)]), neighbours_[k].get()});
    report_ = checkAtlas(maps_);
    fill();
    emit marksChanged();
}

// Rebuilds the rows from report_. Every row added must push exactly one entry to rowPlaces_, in
// the same order, or a click would show the place of another row.
void AtlasPanel::fill()
{
    const int keep = chosen_;
    // With the list's signals blocked, clearing it and restoring the current row neither changes
    // chosen_ nor emits placeSelected, so a recheck during editing does not move the view.
    const QSignalBlocker quiet(list_);
    list_->clear();
    rowPlaces_.clear();
    int elsewhere = 0;
    for (const AtlasFinding& f : report_.findings) {
        // Only what this map is part of; the neighbours among themselves are the command
        // line's to list.
        const bool hereIsThis = f.here.map == 0;
        // A finding between maps 1 and 2 is counted and skipped. One with here 2 and there 0 is
        // kept, with its sides swapped below so that this map's side fills the second column.
        if (!hereIsThis && f.there.map != 0) {
            ++elsewhere;
            continue;
        }
        const AtlasSide& mine = hereIsThis ? f.here : f.there;
        const AtlasSide& theirs = hereIsThis ? f.there : f.here;
        const std::string neighbour =
            theirs.map > 0 ? atlasSideText(theirs, maps_) : atlasPlacesText(theirs);
        // Created with the list as parent, the item appends itself as the next row and is owned by
        // the list.
        auto* item = new QTreeWidgetItem(
            list_, {QString::fromLatin1(severityName(f.severity)), fromBytes(atlasPlacesText(mine)),
                    fromBytes(neighbour), fromBytes(f.message + " [" + f.code + "]")});
        item->setForeground(0, f.severity == CheckSeverity::Error ? kError : kWarning);
        rowPlaces_.push_back(placeOf(mine));
    }
    // Slots of this map that could not be compared get rows after the findings, so an unchecked
    // slot is not mistaken for a matched one.
    for (const AtlasSlotResult& s : report_.interfaceSlots) {
        if (s.map != 0 || s.state != AtlasSlotState::NotChecked)
            continue;
        new QTreeWidgetItem(
            list_, {QStringLiteral("not checked"),
                    fromBytes(atlasPlacesText({0, s.interfaceSlot, {}, 0})), QString(),
                    QStringLiteral("no map given has sites of DNIC '%1'").arg(fromBytes(s.dnic))});
        rowPlaces_.push_back({s.interfaceSlot.site, s.interfaceSlot.slot, 0});
    }
    QString text = fromBytes(atlasSummaryText(report_));
    if (elsewhere > 0)
        text += QStringLiteral("; %1 between the neighbours themselves, not listed").arg(elsewhere);
    summary_->setText(text);
    // The fourth column is left out because the header stretches the last section over the
    // remaining width.
    for (int c = 0; c < 3; ++c)
        list_->resizeColumnToContents(c);
    // The choice is kept by row number: row 4 is dropped if the new list has 3 rows, and -1 stays
    // -1.
    chosen_ = keep < list_->topLevelItemCount() ? keep : -1;
    if (chosen_ >= 0)
        list_->setCurrentItem(list_->topLevelItem(chosen_));
}

// Looks at slots of the open map only. No value means the report has no result for that slot,
// which differs from NotChecked; after clear that holds for every slot.
std::optional<AtlasSlotState> AtlasPanel::slotState(int site, int slot) const
{
    for (const AtlasSlotResult& s : report_.interfaceSlots)
        if (s.map == 0 && s.interfaceSlot.site == site && s.interfaceSlot.slot == slot)
            return s.state;
    return std::nullopt;
}

MapPlace AtlasPanel::rowPlace(int row) const
{
    if (row < 0 || row >= static_cast<int>(rowPlaces_.size()))
        return {};
    return rowPlaces_[static_cast<std::size_t>(row)];
}

void AtlasPanel::paintMarks(QPainter& p, qreal zoom) const
{
    if (!isVisible() || maps_.empty())
        return;
    const Drawing& d = doc_.drawing;
    const NetworkModel& m = doc_.model;
    // Positions in the drawing are in map units. At 15 units to a pixel and zoom 2, x = 1500 lands
    // at 200.
    const qreal scale = zoom / kTwipsPerPixel;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const MapPlace chosen = rowPlace(chosen_);
    // Link numbers index d.lines directly and 0 means no link, hence the lower bound of 1. The
    // line is drawn before the slot marks, so they stay on top of it.
    if (chosen.link >= 1 && chosen.link < static_cast<int>(d.lines.size())) {
        const LineElement& e = d.lines[chosen.link];
        p.setPen(QPen(kChosen, 9 * zoom, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(e.x1 * scale, e.y1 * scale), QPointF(e.x2 * scale, e.y2 * scale));
    }
    for (const AtlasSlotResult& s : report_.interfaceSlots) {
        const int site = s.interfaceSlot.site;
        // Sites count from 1, and one must exist both in the drawing and in the model before its
        // icon and slot offsets are read.
        if (s.map != 0 || site < 1 || site >= static_cast<int>(d.icons.size()) || site > m.siteCount)
            continue;
        const IconElement& icon = d.icons[site];
        const QPointF centre((icon.left + slotOffsetX(m, site, s.interfaceSlot.slot)) * scale,
                             (icon.top + slotOffsetY(m, site, s.interfaceSlot.slot)) * scale);
        // The slot's cell: the marks of neighbouring slots touch but do not overlap.
        const qreal r = std::min(icon.width, icon.height) / 6 * scale;
        const QColor c = stateColour(s.state);
        const bool isChosen = chosen.link == 0 && chosen.site == site &&
                              chosen.slot == s.interfaceSlot.slot;
        // The halo goes down before the mark and reaches 1.8 times its radius: around a mark of
        // radius 5 it shows as a ring 4 wide.
        if (isChosen) {
            p.setPen(Qt::NoPen);
            p.setBrush(kChosen);
            p.drawEllipse(centre, r * 1.8, r * 1.8);
        }
        // Errors and warnings get a denser fill (alpha 0xa0) than matched or unchecked slots
        // (0x50), so trouble stands out; the dotted outline sets unchecked slots apart.
        const bool bad = s.state == AtlasSlotState::Error || s.state == AtlasSlotState::Warning;
        p.setPen(QPen(c, 2 * zoom,
                      s.state == AtlasSlotState::NotChecked ? Qt::DotLine : Qt::SolidLine));
        QColor fill = c;
        fill.setAlpha(bad ? 0xa0 : 0x50);
        p.setBrush(fill);
        p.drawEllipse(centre, r, r);
        // The pen set for the outline draws the cross too. Its ends lie about 0.78 r from the
        // centre (0.55 times the square root of 2), inside the circle.
        if (s.state == AtlasSlotState::Error) {
            // A cross as well, so an error is told from a warning without colour.
            const qreal k = r * 0.55;
            p.drawLine(centre + QPointF(-k, -k), centre + QPointF(k, k));
            p.drawLine(centre + QPointF(-k, k), centre + QPointF(k, -k));
        }
    }
    p.restore();
}

}  // namespace kestrel
