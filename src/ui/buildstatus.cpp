#include "ui/buildstatus.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/units.h"

namespace kestrel {

namespace {
// The window's size in twips.
constexpr int kWidthTwips = 6300;
constexpr int kHeightTwips = 3360;
}  // namespace

BuildStatusWindow::BuildStatusWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Build"));
    setWindowTitle(QStringLiteral(".CNF Build Status"));

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("Label1"));
    QFont bold = status_->font();
    bold.setPointSize(12);
    bold.setBold(true);
    status_->setFont(bold);
    // One line; a long address must not widen the window.
    status_->setTextFormat(Qt::PlainText);
    status_->setMinimumWidth(1);
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    auto* caption = new QLabel(QStringLiteral("Messages"), this);
    caption->setObjectName(QStringLiteral("Label2"));

    stop_ = new QPushButton(QStringLiteral("Stop"), this);
    stop_->setObjectName(QStringLiteral("cmdStop"));
    stop_->setToolTip(QStringLiteral("Stop the build; the file being written is left as it was"));
    stop_->setEnabled(false);
    stop_->setAutoDefault(false);
    connect(stop_, &QPushButton::clicked, this, &BuildStatusWindow::stopClicked);

    messages_ = new QPlainTextEdit(this);
    messages_->setObjectName(QStringLiteral("Text1"));
    messages_->setReadOnly(true);
    messages_->setLineWrapMode(QPlainTextEdit::NoWrap);
    messages_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Read-only, but the user may still select and copy a message.
    messages_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    changed_ = new QLabel(this);
    changed_->setObjectName(QStringLiteral("changedFiles"));
    changed_->setTextFormat(Qt::PlainText);

    auto* row = new QHBoxLayout;
    row->addWidget(caption);
    row->addStretch(1);
    row->addWidget(stop_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(status_);
    layout->addLayout(row);
    layout->addWidget(messages_, 1);
    layout->addWidget(changed_);

    resize(kWidthTwips / kTwipsPerPixel, kHeightTwips / kTwipsPerPixel);
}

void BuildStatusWindow::clear()
{
    status_->clear();
    messages_->clear();
    changed_->clear();
    lineCount_ = 0;
}

void BuildStatusWindow::setStatus(const QString& line) { status_->setText(line); }

void BuildStatusWindow::setChangedFiles(const QString& text) { changed_->setText(text); }

QString BuildStatusWindow::changedFilesText() const { return changed_->text(); }

void BuildStatusWindow::appendMessage(const QString& line)
{
    messages_->appendPlainText(line);
    ++lineCount_;
    QScrollBar* bar = messages_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

QString BuildStatusWindow::statusText() const { return status_->text(); }

QStringList BuildStatusWindow::messages() const
{
    if (lineCount_ == 0)
        return {};
    return messages_->toPlainText().split(QLatin1Char('\n'));
}

void BuildStatusWindow::setBuildRunning(bool running) { stop_->setEnabled(running); }

}  // namespace kestrel
