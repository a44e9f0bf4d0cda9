/*
 * Asks where and how to export a picture and hands the answer back as an ExportRequest; it writes
 * no file itself. The file name drives the dialog: each change to it, typed or picked with Browse,
 * runs update(), which decides whether Export can be pressed and whether the scale applies. The
 * caller reads request() once the dialog is accepted.
 */
#include "ui/exportdialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/mappicture.h"

namespace kestrel {

namespace {

// Returns the picked path, or an empty string when the user cancels, which the Browse handler
// takes as "keep the present name".
QString runPictureFileDialog(QWidget* parent, const QString& preset)
{
    QFileDialog dialog(parent, QStringLiteral("Export picture"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({QStringLiteral("PNG image (*.png)"), QStringLiteral("SVG drawing (*.svg)"),
                           QStringLiteral("PDF document (*.pdf)")});
    const std::optional<PictureFormat> f = pictureFormatOf(preset);
    if (f == PictureFormat::Svg)
        dialog.selectNameFilter(QStringLiteral("SVG drawing (*.svg)"));
    else if (f == PictureFormat::Pdf)
        dialog.selectNameFilter(QStringLiteral("PDF document (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("png"));
    // The suffix follows the chosen filter, so a name typed without one gets the format picked.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        // For "SVG drawing (*.svg)" the last dot is at index 14, so the three characters from 15
        // give "svg". This relies on each filter listing one pattern with a three-letter
        // extension.
        const qsizetype dot = filter.lastIndexOf(QLatin1Char('.'));
        dialog.setDefaultSuffix(filter.mid(dot + 1, 3));
    });
    dialog.selectFile(preset);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

}  // namespace

ExportDialog::ExportDialog(const ExportRequest& preset, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("exportPicture"));
    setWindowTitle(QStringLiteral("Export picture"));
    // Called through the member at each click, so a replacement assigned after construction takes
    // effect.
    chooseFile = [this](const QString& p) { return runPictureFileDialog(this, p); };

    file_ = new QLineEdit(preset.fileName, this);
    file_->setObjectName(QStringLiteral("file"));
    file_->setMinimumWidth(360);
    auto* browse = new QPushButton(QStringLiteral("&Browse\u2026"), this);
    browse->setObjectName(QStringLiteral("browse"));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(file_);
    fileRow->addWidget(browse);

    whole_ = new QRadioButton(QStringLiteral("&Whole map"), this);
    whole_->setObjectName(QStringLiteral("wholeMap"));
    visible_ = new QRadioButton(QStringLiteral("&Visible part"), this);
    visible_->setObjectName(QStringLiteral("visiblePart"));
    (preset.visiblePart ? visible_ : whole_)->setChecked(true);
    auto* areaRow = new QHBoxLayout;
    areaRow->addWidget(whole_);
    areaRow->addWidget(visible_);
    areaRow->addStretch();

    scale_ = new QSpinBox(this);
    scale_->setObjectName(QStringLiteral("scale"));
    // The range is set before the value because a spin box clamps to the range it has at that
    // moment; a preset scale outside the limits ends up at the nearer one.
    scale_->setRange(kMinPictureScale, kMaxPictureScale);
    scale_->setSuffix(QStringLiteral("\u00d7"));
    scale_->setValue(preset.scale);

    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("hint"));

    auto* form = new QFormLayout;
    auto* fileLabel = new QLabel(QStringLiteral("&File:"), this);
    fileLabel->setBuddy(file_);
    form->addRow(fileLabel, fileRow);
    form->addRow(QStringLiteral("Area:"), areaRow);
    form->addRow(QStringLiteral("PNG &scale:"), scale_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Export"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint_);
    layout->addWidget(buttons_);

    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(file_, &QLineEdit::textChanged, this, &ExportDialog::update);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = chooseFile(file_->text());
        if (!chosen.isEmpty())
            file_->setText(chosen);
    });
    // The preset name was set before textChanged was connected, so the first state has to be
    // worked out here. It comes last because update() uses the buttons, the scale and the hint.
    update();
}

// Hides QWidget::update() inside this class: a plain update() call here refreshes the controls and
// does not schedule a repaint.
void ExportDialog::update()
{
    // Trimmed just as in request(), so the name checked is the name returned: " map.png " counts
    // as "map.png". A name without a known format disables Export and the scale and shows the
    // hint.
    const std::optional<PictureFormat> f = pictureFormatOf(file_->text().trimmed());
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(f.has_value());
    // SVG and PDF are drawn as lines and text, sharp at any size.
    scale_->setEnabled(f == PictureFormat::Png);
    hint_->setText(f ? QString() : QStringLiteral("The file name must end in .png, .svg or .pdf."));
}

ExportRequest ExportDialog::request() const
{
    // The scale is returned even while its box is disabled, so for SVG and PDF it is merely the
    // last value set.
    return {file_->text().trimmed(), visible_->isChecked(), scale_->value()};
}

}  // namespace kestrel
