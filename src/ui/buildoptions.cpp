/*
 * Shows the four route limits of the map as text and writes them back together when OK is pressed.
 * load() copies the model's values into the boxes, and confirm() parses all of the boxes before it
 * hands one complete set to the document, so a refused entry changes nothing in the map. The count
 * of secondary routes gets extra care: it is forced into 1..9 when its box loses the focus,
 * through an event filter, and once more on OK.
 */
#include "ui/buildoptions.h"

#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>

#include "model/document.h"
#include "model/numbers.h"
#include "ui/messages.h"
#include "ui/text1252.h"

namespace kestrel {

namespace {

// The typed text as a single-precision value; nothing for an empty or non-numeric text and for
// a value that does not fit (it would be stored, and written to the map file, as infinity).
std::optional<float> typedSingle(const QLineEdit* box)
{
    // The range is tested on the double, before the conversion: 1e39 is finite there but beyond
    // the largest single, about 3.4e38. The separate finite test also catches a NaN, for which the
    // comparison with FLT_MAX is false.
    const std::optional<double> v = parseWholeNumber(toBytes(box->text()));
    if (!v || !std::isfinite(*v) || std::fabs(*v) > FLT_MAX)
        return std::nullopt;
    return static_cast<float>(*v);
}

QString numberText(float v) { return fromBytes(singleText(v)); }

}  // namespace

// The dialog keeps a reference to the document and reads from it again on each load(), so the
// document must outlive the dialog.
BuildOptionsDialog::BuildOptionsDialog(Document& doc, QWidget* parent)
    : QDialog(parent), doc_(doc)
{
    setObjectName(QStringLiteral("boptions"));
    setWindowTitle(QStringLiteral("Build Options"));
    setModal(false);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto box = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setFixedWidth(72);
        return e;
    };
    maxQDifference_ = box("Text1");
    maxAlternateQ_ = box("Text2");
    maxQChangePercent_ = box("text3");
    maxSecondaryRoutes_ = box("Text4");
    // Only this box is watched; the other three accept any number that fits a single.
    maxSecondaryRoutes_->installEventFilter(this);

    struct Row {
        QLineEdit* edit;
        const char* label;
        const char* caption;
    } rows[] = {
        {maxQDifference_, "Label1",
         "Maximum difference in Q factor from the primary link allowed for alternate routes."},
        {maxAlternateQ_, "Label2",
         "Maximum Q factor allowed for alternate links. Enter 0 for no limit."},
        {maxQChangePercent_, "Label3",
         "Maximum percentage change in Q factor between the primary and secondary routes"},
        {maxSecondaryRoutes_, "Label4",
         "Maximum number of secondary routes to generate in addition to primary route"},
    };
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    int r = 0;
    for (const Row& row : rows) {
        auto* label = new QLabel(QString::fromLatin1(row.caption), this);
        label->setObjectName(QString::fromLatin1(row.label));
        label->setWordWrap(true);
        label->setFixedWidth(300);
        label->setBuddy(row.edit);
        grid->addWidget(row.edit, r, 0, Qt::AlignTop);
        grid->addWidget(label, r, 1, Qt::AlignTop);
        ++r;
    }

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("Command1"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("Command2"));
    connect(ok_, &QPushButton::clicked, this, &BuildOptionsDialog::confirm);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(14);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    // The dialog takes its size from the layout and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(maxQDifference_, maxAlternateQ_);
    setTabOrder(maxAlternateQ_, maxQChangePercent_);
    setTabOrder(maxQChangePercent_, maxSecondaryRoutes_);
    setTabOrder(maxSecondaryRoutes_, ok_);
    setTabOrder(ok_, cancel_);

    load();
}

// Replaces whatever was typed and not confirmed. A stored count outside 1..9 appears as it is
// until Text4 loses the focus or OK is pressed. The texts are set before the focus moves, so a
// clamp set off by that move works on the new value.
void BuildOptionsDialog::load()
{
    const NetworkModel& m = doc_.model;
    maxQDifference_->setText(numberText(m.maxQDifference));
    maxAlternateQ_->setText(numberText(m.maxAlternateQ));
    maxQChangePercent_->setText(numberText(m.maxQChangePercent));
    maxSecondaryRoutes_->setText(numberText(m.maxSecondaryRoutes));
    maxQDifference_->setFocus(Qt::OtherFocusReason);
}

void BuildOptionsDialog::clampSecondaryRoutes()
{
    // The numeric value of a text is its leading number; a text without one counts as 0.
    const std::optional<ParsedNumber> p = parseLeadingNumber(toBytes(maxSecondaryRoutes_->text()));
    // An empty box gives 0 and becomes "1", and "12" becomes "9". A text already in range is left
    // as typed, fractions included: "2.5" stays and is rounded in confirm().
    const double v = p ? p->value : 0.0;
    if (v < 1)
        maxSecondaryRoutes_->setText(QStringLiteral("1"));
    else if (v > 9)
        maxSecondaryRoutes_->setText(QStringLiteral("9"));
}

bool BuildOptionsDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A popup, such as the box's own context menu, takes the focus only for a while. Clamping then
    // would rewrite the text while the user is about to paste into it.
    if (watched == maxSecondaryRoutes_ && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        clampSecondaryRoutes();
    // The event is passed on, so the box still does its own focus handling.
    return QDialog::eventFilter(watched, event);
}

void BuildOptionsDialog::confirm()
{
    // OK takes the focus from Text4 first, so its text is clamped before it is read; OK chosen
    // with the Enter key never takes the focus, hence the explicit clamp.
    ok_->setFocus(Qt::OtherFocusReason);
    clampSecondaryRoutes();

    // The order of the entries fixes the meaning of values[0] to values[3] below; the two must
    // change together.
    struct Field {
        QLineEdit* edit;
        const char* what;
    } fields[] = {
        {maxQDifference_, "the maximum difference in Q factor"},
        {maxAlternateQ_, "the maximum Q factor for alternate links"},
        {maxQChangePercent_, "the maximum percentage change in Q factor"},
        {maxSecondaryRoutes_, "the maximum number of secondary routes"},
    };
    float values[4] = {};
    for (int k = 0; k < 4; ++k) {
        const std::optional<float> v = typedSingle(fields[k].edit);
        // The first unusable box ends the attempt: the dialog stays open, the document is
        // untouched, and the text is selected so that typing replaces it.
        if (!v) {
            showAppMessage(this,
                           QStringLiteral("Please enter a number for %1.")
                               .arg(QString::fromLatin1(fields[k].what)),
                           QMessageBox::Warning);
            fields[k].edit->setFocus(Qt::OtherFocusReason);
            fields[k].edit->selectAll();
            return;
        }
        values[k] = *v;
    }

    BuildOptions o;
    o.maxQDifference = values[0];
    o.maxAlternateQ = values[1];
    o.maxQChangePercent = values[2];
    // Nearest integer, ties to even; the clamp has put the value in 1..9.
    const double routes = std::nearbyint(static_cast<double>(values[3]));
    // 2.5 rounds to 2 and 3.5 to 4. The limits are applied again after rounding, so the cast to 16
    // bits gets a value from 1 to 9.
    o.maxSecondaryRoutes = static_cast<std::int16_t>(std::clamp(routes, 1.0, 9.0));
    doc_.setBuildOptions(o);
    accept();
}

}  // namespace kestrel
