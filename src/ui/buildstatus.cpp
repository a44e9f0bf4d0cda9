/*
 * Lays out the window that follows a build and feeds text into it. Message lines first collect in
 * pending_, and one queued call later moves the whole batch into the view, so replacing the newest
 * line and reading the messages back both have to look in two places. Changes to the view's text
 * run through changeView(), which marks the document as suspect when memory runs out; a suspect
 * document is swapped for an empty one before the view is changed again. The folder line must be
 * set before the number of jobs, which is appended to it.
 */
#include "ui/buildstatus.h"

#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QTextBlock>
#include <QLabel>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <new>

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
    // Ignored makes the layout disregard the width the text asks for, so a long line is cut off at
    // the window's edge.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    // How far the build has come, inside the switch being written too; empty when it ends.
    progress_ = new QLabel(this);
    progress_->setObjectName(QStringLiteral("buildProgress"));
    progress_->setTextFormat(Qt::PlainText);
    progress_->setMinimumWidth(1);
    progress_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    folder_ = new QLabel(this);
    folder_->setObjectName(QStringLiteral("outputFolder"));
    folder_->setTextFormat(Qt::PlainText);
    folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folder_->setMinimumWidth(1);
    folder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    folder_->hide();

    auto* caption = new QLabel(QStringLiteral("Messages"), this);
    caption->setObjectName(QStringLiteral("Label2"));

    stop_ = new QPushButton(QStringLiteral("Stop"), this);
    stop_->setObjectName(QStringLiteral("cmdStop"));
    stop_->setToolTip(QStringLiteral("Stop the build; the file being written is left as it was"));
    // Stays disabled until setBuildRunning(true).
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
    // Mouse events of a scrolling text view arrive at its viewport, not at the view itself, so the
    // filter has to sit there.
    messages_->viewport()->installEventFilter(this);
    messages_->setToolTip(QStringLiteral("Click a message to see its switch on the map"));

    changed_ = new QLabel(this);
    changed_->setObjectName(QStringLiteral("changedFiles"));
    changed_->setTextFormat(Qt::PlainText);
    // Wrapped as the call summary is: a long count must not widen the window past its place.
    changed_->setWordWrap(true);

    calls_ = new QLabel(this);
    calls_->setObjectName(QStringLiteral("callSummary"));
    calls_->setTextFormat(Qt::PlainText);
    calls_->setWordWrap(true);

    auto* row = new QHBoxLayout;
    row->addWidget(caption);
    row->addStretch(1);
    row->addWidget(stop_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(status_);
    layout->addWidget(progress_);
    layout->addWidget(folder_);
    layout->addLayout(row);
    // The only item with a stretch factor: extra height goes to the messages.
    layout->addWidget(messages_, 1);
    layout->addWidget(changed_);
    layout->addWidget(calls_);

    // Holds until placeBeside() sets its own size of 600 by 360 pixels.
    resize(kWidthTwips / kTwipsPerPixel, kHeightTwips / kTwipsPerPixel);
}

// The flag is raised before the swap is tried, and the swap lowers it only at its very end. If the
// swap runs out of memory too, that second exception is swallowed, the flag stays up for the next
// attempt, and the caller still gets the first exception.
template <class Change>
void BuildStatusWindow::changeView(Change&& change)
{
    try {
        change();
    } catch (const std::bad_alloc&) {
        // Set aside at once, before the view paints it; failing that, at the next change.
        documentSuspect_ = true;
        try {
            setSuspectDocumentAside();
        } catch (const std::bad_alloc&) {
        }
        throw;
    }
}

void BuildStatusWindow::setSuspectDocumentAside()
{
    if (!documentSuspect_)
        return;
    // Left to the end of the program on purpose: deleting it may crash as changing it would.
    QTextDocument* old = messages_->document();
    // The new document is made before the old one is let go, so a shortage here leaves the view
    // with a document and the flag still set. A plain text view accepts only a document with this
    // kind of layout.
    auto* fresh = new QTextDocument(messages_);
    fresh->setDocumentLayout(new QPlainTextDocumentLayout(fresh));
    // setDocument() deletes the current document when it is a child of the view; without a parent
    // it survives.
    old->setParent(nullptr);
    messages_->setDocument(fresh);
    lineCount_ = 0;
    documentSuspect_ = false;
}

void BuildStatusWindow::clear()
{
    status_->clear();
    progress_->clear();
    // Must come before the view is cleared, since clearing changes the document as well.
    setSuspectDocumentAside();
    changeView([this] { messages_->clear(); });
    // A call to showPendingMessages() may still be queued; it then finds the list empty and
    // returns.
    pending_.clear();
    changed_->clear();
    calls_->clear();
    lineCount_ = 0;
}

void BuildStatusWindow::setStatus(const QString& line) { status_->setText(line); }

void BuildStatusWindow::setProgress(const QString& text)
{
    if (progress_->text() != text)
        progress_->setText(text);
}

QString BuildStatusWindow::progressText() const { return progress_->text(); }

void BuildStatusWindow::setChangedFiles(const QString& text) { changed_->setText(text); }

QString BuildStatusWindow::changedFilesText() const { return changed_->text(); }

void BuildStatusWindow::setCallSummary(const QString& text) { calls_->setText(text); }

QString BuildStatusWindow::callSummaryText() const { return calls_->text(); }

void BuildStatusWindow::appendMessage(const QString& line)
{
    // Shown in batches when events are next handled: laying out and scrolling the view for
    // each of the thousand messages of a large map took longer than the build itself.
    if (pending_.isEmpty())
        QMetaObject::invokeMethod(this, &BuildStatusWindow::showPendingMessages,
                                  Qt::QueuedConnection);
    // Adding the line after queueing the call is in order: the call runs from the event loop, when
    // the line is already in the list. Later lines find the list filled and queue nothing, so a
    // thousand lines in a row cost one call.
    pending_ << line;
}

void BuildStatusWindow::showPendingMessages()
{
    if (pending_.isEmpty())
        return;
    setSuspectDocumentAside();
    // One block per line, as appending them one by one gives.
    const QString block = pending_.join(QLatin1Char('\n'));
    changeView([&] { messages_->appendPlainText(block); });
    // The count is only ever compared with zero, to tell whether the view holds a message.
    lineCount_ += static_cast<int>(pending_.size());
    // Emptied only after the view has taken the lines: if the append throws, messages() can still
    // return them.
    pending_.clear();
    QScrollBar* bar = messages_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void BuildStatusWindow::replaceLastMessage(const QString& line)
{
    // The newest line may not have reached the view yet; then changing it in the list is enough.
    if (!pending_.isEmpty()) {
        pending_.last() = line;
        return;
    }
    setSuspectDocumentAside();
    // Also the case when the document was just set aside, as that resets the count.
    if (lineCount_ == 0)
        return;
    QTextCursor c(messages_->document()->lastBlock());
    c.select(QTextCursor::BlockUnderCursor);
    // Selecting the block takes in the separator before it as well. These two moves select again
    // from the first character to the last, so the new text does not get joined to the line above.
    c.movePosition(QTextCursor::StartOfBlock);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    changeView([&] { c.insertText(line); });
}

void BuildStatusWindow::setOutputFolder(const QString& folder)
{
    if (folder.isEmpty()) {
        folderText_.clear();
        folder_->clear();
        folder_->hide();
        return;
    }
    // Kept without the jobs so that setJobs() can run again and replace its suffix instead of
    // adding a second one.
    folderText_ = QStringLiteral("Files are written into %1").arg(QDir::toNativeSeparators(folder));
    folder_->setText(folderText_);
    folder_->setToolTip(QDir::toNativeSeparators(folder));
    folder_->show();
}

void BuildStatusWindow::setJobs(int jobs)
{
    // isHidden() tells whether the label itself was hidden, so this works even while the window is
    // not yet shown.
    if (folderText_.isEmpty() || folder_->isHidden())
        return;
    folder_->setText(jobs == 1 ? folderText_ + QStringLiteral(" (1 job)")
                               : folderText_ + QStringLiteral(" (%1 jobs)").arg(jobs));
}

QString BuildStatusWindow::outputFolderText() const { return folder_->text(); }

void BuildStatusWindow::placeBeside(const QWidget* main)
{
    const QSize size(600, 360);
    resize(size);
    const QRect frame = main->frameGeometry();
    const QScreen* screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    // On a work area 0 to 1919 wide, a main window ending at 1000 puts this one at 1008. One
    // spanning 700 to 1700 leaves no room on the right (1700 + 608), so it goes to the left at 92.
    // One filling the width gets it on top, at 1919 - 600 - 24 = 1295.
    QPoint at;
    if (frame.right() + size.width() + 8 <= avail.right())
        at = QPoint(frame.right() + 8, frame.top());
    else if (frame.left() - size.width() - 8 >= avail.left())
        at = QPoint(frame.left() - size.width() - 8, frame.top());
    else
        at = QPoint(std::min(frame.right(), avail.right()) - size.width() - 24,
                    std::min(frame.bottom(), avail.bottom()) - size.height() - 48);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires, when the window is larger than the work area; the left and top edges then win.
    at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - size.width())));
    at.setY(std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() - size.height())));
    move(at);
}

bool BuildStatusWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Acts on the release, when a drag has already left a selection and can be told from a click.
    // The event is passed on afterwards, so the view handles it as usual.
    if (watched == messages_->viewport() && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        !messages_->textCursor().hasSelection()) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QTextBlock block = messages_->cursorForPosition(at).block();
        if (block.isValid() && !block.text().isEmpty())
            emit messageClicked(block.text());
    }
    return QWidget::eventFilter(watched, event);
}

QString BuildStatusWindow::statusText() const { return status_->text(); }

QStringList BuildStatusWindow::messages() const
{
    // Splitting the text of an empty view would give one empty message, and a suspect document
    // must not be read.
    if (lineCount_ == 0 || documentSuspect_)
        return pending_;
    return messages_->toPlainText().split(QLatin1Char('\n')) + pending_;
}

void BuildStatusWindow::setBuildRunning(bool running) { stop_->setEnabled(running); }

}  // namespace kestrel
