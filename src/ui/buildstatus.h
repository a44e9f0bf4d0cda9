#pragma once
// The build status window: the status line, the messages of the build in the order they arise,
// and a Stop button for a long build. It is opened by the first build, outlives it, and is
// cleared by the next one.

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kestrel {

class BuildStatusWindow : public QWidget {
    Q_OBJECT
public:
    // A window of its own; with a parent it closes and is destroyed with that window.
    explicit BuildStatusWindow(QWidget* parent = nullptr);

    // Empties the status line and the messages.
    void clear();
    void setStatus(const QString& line);
    // Under the status line: the switch being written of all the build visits, and how far its
    // route search has come; empty once the build is over.
    void setProgress(const QString& text);
    QString progressText() const;
    // One message line, appended below the others; the view follows the newest line. Lines
    // appear when events are next handled (or at once with showPendingMessages); messages()
    // includes them from the start.
    void appendMessage(const QString& line);
    void showPendingMessages();
    // Puts another text in place of the newest message line (nothing when there is none).
    void replaceLastMessage(const QString& line);
    // Where the build writes its files, shown under the status line; empty hides it. Kept by
    // clear(), since it is known before the build empties the window.
    void setOutputFolder(const QString& folder);
    // How many jobs the build runs (its own loop included), told once it has decided.
    void setJobs(int jobs);
    QString outputFolderText() const;
    // Places the window beside `main` on its screen, at a size that shows a useful number of
    // lines; where there is no room beside it, over the lower right of its work area, clear
    // of the menus.
    void placeBeside(const QWidget* main);

    QString statusText() const;
    QStringList messages() const;

    // How many switch files the last build changed compared with the files it replaced; empty
    // while a build runs.
    void setChangedFiles(const QString& text);
    QString changedFilesText() const;

    // The calls through the files the last complete build wrote (the call model's counts, and
    // whether they lose calls); empty while a build runs.
    void setCallSummary(const QString& text);
    QString callSummaryText() const;

    // The Stop button works only while a build runs.
    void setBuildRunning(bool running);

signals:
    void stopClicked();
    // A click on a message line (not a selection).
    void messageClicked(const QString& line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a change of the message view; a shortage inside it marks the view's document as
    // possibly half-changed.
    template <class Change>
    void changeView(Change&& change);
    // Gives the view a new, empty document when the one it has may be half-changed.
    void setSuspectDocumentAside();

    QLabel* status_ = nullptr;
    QLabel* progress_ = nullptr;
    QLabel* folder_ = nullptr;
    QString folderText_;  // the folder's line without the jobs
    QPlainTextEdit* messages_ = nullptr;
    QPushButton* stop_ = nullptr;
    QLabel* changed_ = nullptr;
    QLabel* calls_ = nullptr;
    // Lines in the view, and lines appended since it was last brought up to date.
    int lineCount_ = 0;
    QStringList pending_;
    // The toolkit's text document is not safe against a shortage inside its own code: once
    // one escaped a change, the document may crash at its next change or paint. It is then set
    // aside, never touched again, and the view starts over with a new, empty one.
    bool documentSuspect_ = false;
};

}  // namespace kestrel
