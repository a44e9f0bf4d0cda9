// Faults met by the main window with real files and folders: maps that cannot be opened, and
// saves that fail. The user must learn what is wrong and where, and nothing may be lost: a
// failed save keeps the map marked changed and the file on disk as it was.
//
// Root ignores write protection: a case that needs it runs again in a child process that has
// dropped to uid/gid 65534. A full disk needs a tiny tmpfs, which only root can mount.

#include <QAction>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "editorstateof.h"
#include "support/documentfixture.h"
#include "../full_map.h"
#include "boxanswerer.h"
#include "model/mapfile.h"
#include "support/files.h"
#include "ui/buildstatus.h"
#include "ui/mainwindow.h"

using namespace kestrel;
namespace fs = std::filesystem;

namespace {

// Brings about real faults on disk, acts on a main window as a user would, then compares the
// message box, the changed mark, the window title and the bytes in the file. The refused opens and
// saves and the saves over a changed file are tables of rows, each row with its own temporary
// folder and window. A row that needs an ordinary user is run again by rerunAsNobody() in a child
// process, whose exit status stands for the result. Faults are set only after the map has been
// opened, and limits and permissions are put back before the results are checked.
constexpr uid_t kNobody = 65534;
// Exit status of a child that never got as far as running the test. The parent normally goes by
// the text in the pipe, and this value keeps the status from being 0 if that text is lost.
constexpr int kSetupFailed = 121;

using kestrel::testing::readBytes;

std::string bytesOf(const QString& s) { return fileNameToBytes(s); }

// Kills the test after `seconds` should a file operation block: a failure, not a stalled run.
struct HangGuard {
    // SIGALRM ends the process by default, which also stops a call that is blocked in the kernel.
    explicit HangGuard(unsigned seconds) { ::alarm(seconds); }
    // Cancels the pending alarm, so that it can not strike the code after the guarded block.
    ~HangGuard() { ::alarm(0); }
};

// Runs one row of this program again as uid/gid 65534; the exit status of the child, or -1
// with `why` when the child could not be set up.
int rerunAsNobody(const QString& testFunction, const QString& tag, QString& why)
{
    const std::string self = bytesOf(QCoreApplication::applicationFilePath());
    // QtTest takes "function:tag" as an argument and runs that row alone, for example
    // "saveRefused:read-only folder".
    const std::string which = bytesOf(testFunction + ":" + tag);
    int report[2];
    // A successful exec closes the child's writing end by itself. The parent then reads an empty
    // text, which means that the test program was started.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        why = QString("pipe failed: %1").arg(std::strerror(errno));
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        why = QString("fork failed: %1").arg(std::strerror(errno));
        return -1;
    }
    if (pid == 0) {
        ::close(report[0]);
        std::string problem;
        // The order matters: groups first, then gid, then uid, because a process that has given up
        // root may no longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 ||
            ::getuid() != kNobody) {
            problem = std::string("cannot drop to uid/gid 65534: ") + std::strerror(errno);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");  // root's; the child could not use it
            ::execl(self.c_str(), self.c_str(), which.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl() fails, since it does not return otherwise.
            problem = "as uid 65534, cannot run " + self + ": " + std::strerror(errno);
        }
        (void)!::write(report[1], problem.data(), problem.size());
        ::_exit(kSetupFailed);
    }
    ::close(report[1]);
    // Waiting before reading can not lock up, as the child writes one short text that fits in the
    // pipe's buffer.
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    char buf[512];
    ssize_t n;
    std::string problem;
    while ((n = ::read(report[0], buf, sizeof buf)) > 0)
        problem.append(buf, static_cast<std::size_t>(n));
    ::close(report[0]);
    if (!problem.empty()) {
        why = QString::fromStdString(problem);
        return -1;
    }
    // A child killed by a signal gives 128 plus its number, so SIGALRM (14) gives 142. The result
    // is never negative here, which keeps it apart from the -1 of a failed setup.
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

// A map of `sites` sites, saved at `path`.
void saveSites(const QString& path, int sites)
{
    auto m = std::make_unique<NetworkModel>();
    for (int k = 0; k < sites; ++k)
        addSite(*m, SiteKind::SITE);
    const WriteResult w = writeMapFile(bytesOf(path), *m);
    // A failure here leaves only this helper: the test is marked failed, but its caller runs on.
    QVERIFY2(w.ok, w.message.c_str());
}

}  // namespace

// A slot ending in _data fills the table for the slot of the same name, which QtTest then runs
// once per row.
class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void openRefused_data();
    void openRefused();
    void saveRefused_data();
    void saveRefused();
    void fullMapOpensSavesAndBuilds();
    void saveOverAChangedFile_data();
    void saveOverAChangedFile();
};

void TestFaults::openRefused_data()
{
    QTest::addColumn<QString>("kind");
    // The end of the expected message. The test puts the path in front of it.
    QTest::addColumn<QString>("why");
    QTest::newRow("folder") << "folder" << "can not be opened: it is a folder, not a file.";
    QTest::newRow("removed file") << "removed" << "can not be opened: No such file or directory.";
    QTest::newRow("fifo") << "fifo"
                          << "can not be opened: it is not a regular file (a device, a pipe or "
                             "a socket).";
    QTest::newRow("character device")
        << "device" << "can not be opened: it is not a regular file (a device, a pipe or a socket).";
}

void TestFaults::openRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QString path = dir.filePath("net.map");
    if (kind == "folder") {
        QVERIFY(QDir(dir.path()).mkdir("net.map"));
    } else if (kind == "removed") {
        saveSites(path, 2);
        // The path was good when it was picked, so the fault shows only when the file is opened.
        QVERIFY(QFile::remove(path));  // chosen, then gone before it is read
    } else if (kind == "fifo") {
        // Opening a pipe for reading blocks while nobody writes to it, so the file's kind must be
        // found out without waiting.
        QCOMPARE(::mkfifo(bytesOf(path).c_str(), 0644), 0);
    } else {
        // Reading this device never comes to an end, so it must be refused before its content is
        // read.
        path = "/dev/zero";
    }

    MainWindow w;
    w.addNode(SiteKind::SITE);
    // The added site is marked as saved, so that opening raises no question about unsaved changes
    // and the only box is the error.
    fixtureModel(w.document()).mapDirty = 0;
    BoxAnswerer ok(QMessageBox::Ok);
    {
        HangGuard guard(60);
        QVERIFY(!w.openMapFile(path));
    }
    QCOMPARE(ok.count(), 1);
    QCOMPARE(ok.text(), "The map file '" + path + "' " + why);
    QCOMPARE(ok.title(), QString("KESTREL Network Manager"));
    // The site added above is gone: after a refused open the window holds an empty, unchanged and
    // untitled map.
    QCOMPARE(fixtureModel(w.document()).siteCount, 0);
    QCOMPARE(fixtureModel(w.document()).mapDirty, 0);
    QCOMPARE(w.mapWindow()->windowTitle(), QString("UNTITLED.MAP"));
}

void TestFaults::saveRefused_data()
{
    QTest::addColumn<QString>("fault");
    // The reason alone, set into the middle of the expected message. The first two faults stop the
    // new file from being made, the last two strike while it is written.
    QTest::addColumn<QString>("why");
    QTest::newRow("read-only folder")
        << "read-only" << "no new file can be made in its folder (Permission denied)";
    QTest::newRow("removed folder")
        << "removed" << "no new file can be made in its folder (No such file or directory)";
    QTest::newRow("file-size limit") << "size-limit" << "File too large";
    QTest::newRow("full disk") << "full-disk" << "No space left on device";
}

void TestFaults::saveRefused()
{
    QFETCH(QString, fault);
    QFETCH(QString, why);
    // In the child the effective uid is 65534, so this is false there and the body below runs,
    // with no further child.
    if (fault == "read-only" && ::geteuid() == 0) {
        QString problem;
        const int status = rerunAsNobody("saveRefused", QTest::currentDataTag(), problem);
        // A child that could not be set up says nothing about saving, so the row is skipped and
        // not failed.
        if (status < 0)
            QSKIP(qPrintable(problem));
        QCOMPARE(status, 0);
        return;
    }

    QTemporaryDir tmp;
    const QString dir = tmp.filePath("maps");
    QVERIFY(QDir().mkdir(dir));
    // Declared after the temporary folder and so destroyed before it: the file system is detached
    // first, and the folder can then be deleted. It runs on the early returns of failed checks
    // too.
    struct Unmount {
        std::string at;
        ~Unmount()
        {
            if (!at.empty())
                ::umount2(at.c_str(), MNT_DETACH);
        }
    } unmount;
    if (fault == "full-disk") {
        if (::geteuid() != 0)
            QSKIP("a full file system needs a tiny tmpfs, and only root can mount one");
        // 16384 bytes hold the map of one site saved below, but not the 20 KB or so of the grown
        // map.
        if (::mount("tmpfs", bytesOf(dir).c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=16384") != 0)
            QSKIP(qPrintable(QString("mount -t tmpfs -o size=16384 failed: %1")
                                 .arg(std::strerror(errno))));
        // Set only once the mount has worked, so that nothing is detached otherwise.
        unmount.at = bytesOf(dir);
    }
    const QString path = dir + "/net.map";
    saveSites(path, 1);
    const std::string before = readBytes(bytesOf(path));

    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(w.openMapFile(path));
    for (int k = 0; k < 60; ++k)  // some 20 KB of map: past the limits below
        w.addNode(SiteKind::SITE);
    QCOMPARE(fixtureModel(w.document()).mapDirty, 1);

    // The file itself stays writable, but without write permission on the folder no new file can
    // be made beside it.
    if (fault == "read-only")
        QCOMPARE(::chmod(bytesOf(dir).c_str(), 0555), 0);
    if (fault == "removed")
        QVERIFY(QDir(dir).removeRecursively());

    rlimit oldLimit{};
    ::getrlimit(RLIMIT_FSIZE, &oldLimit);
    void (*oldHandler)(int) = SIG_DFL;
    if (fault == "size-limit") {
        // By default SIGXFSZ would end the test program instead of letting the write fail.
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
        rlimit lim = oldLimit;
        // Only the soft limit is lowered, because a process without root can raise it again as far
        // as the hard limit.
        lim.rlim_cur = 4096;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &lim), 0);
    }
    BoxAnswerer ok(QMessageBox::Ok);
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);  // File > Save
    // Put back before the checks, since a failed check leaves the function at once and the limit
    // would stay for the rows that follow.
    if (fault == "size-limit") {
        ::setrlimit(RLIMIT_FSIZE, &oldLimit);
        std::signal(SIGXFSZ, oldHandler);
    }
    // Without write permission the temporary folder could not be emptied at the end.
    if (fault == "read-only")
        ::chmod(bytesOf(dir).c_str(), 0755);

    QCOMPARE(ok.count(), 1);
    QCOMPARE(ok.text(), "The file '" + path + "' could not be saved: " + why +
                            ". The file on disk has not been changed.");
    QCOMPARE(ok.icon(), QMessageBox::Critical);
    QCOMPARE(fixtureModel(w.document()).mapDirty, 1);
    QCOMPARE(w.mapWindow()->windowTitle(), path);
    if (fault != "removed") {
        QCOMPARE(readBytes(bytesOf(path)), before);
        // Hidden entries are listed too, so a half-written temporary file left behind would show
        // up here.
        QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"net.map"});
    }
}

void TestFaults::fullMapOpensSavesAndBuilds()
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath("full.map");
    const auto full = testing::fullCapacityMap();
    QVERIFY(writeMapFile(bytesOf(path), *full).ok);
    std::ofstream(bytesOf(tmp.filePath("INFO.TXT")), std::ios::binary) << "Node $a\r\n";

    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(w.openMapFile(path));
    const Document& doc = w.document();
    QCOMPARE(fixtureModel(doc).siteCount, kMaxSites);
    QCOMPARE(fixtureModel(doc).linkCount, kMaxLinks);
    // Entry 0 is not a site, as numbering starts at 1, hence one element more than there are
    // sites. The same goes for the lines.
    QCOMPARE(fixtureDrawing(doc).icons.size(), std::size_t{kMaxSites + 1});
    QCOMPARE(fixtureDrawing(doc).lines.size(), std::size_t{kMaxLinks + 1});

    // A site more is refused with a message, and nothing changes.
    {
        // The answerer lives only in this block, so it can not answer a box that appears during
        // the save or the build.
        BoxAnswerer ok(QMessageBox::Ok);
        w.addNode(SiteKind::SITE);
        QCOMPARE(ok.count(), 1);
    }
    QCOMPARE(fixtureModel(doc).siteCount, kMaxSites);
    QCOMPARE(fixtureModel(doc).mapDirty, 0);
    // The message box took the activation, and the shortcuts below need it back.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));

    // With the old file gone, matching bytes can only come from the save, which must write even
    // though the map is unchanged.
    fs::remove(bytesOf(path));
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);  // File > Save
    QCOMPARE(readBytes(bytesOf(path)), mapFileText(*full));

    QTest::keyClick(&w, Qt::Key_B, Qt::ControlModifier);  // Compile > Build .CNF files
    auto* status = w.findChild<BuildStatusWindow*>("Build");
    QVERIFY(status);
    QCOMPARE(status->statusText(), QStringLiteral("Build process complete"));
    // The build makes one file for each slot of each site.
    QCOMPARE(QDir(tmp.path()).entryList({"*.CNF"}, QDir::Files).size(), kMaxSites * kSlotsPerSite);
    QCOMPARE(editorStateOf(doc).mapMode, MapMode::Idle);
}

void TestFaults::saveOverAChangedFile_data()
{
    QTest::addColumn<QString>("meddle");  // what another program does to the opened file
    QTest::addColumn<QString>("how");     // "save", "save as" (onto the same file) or "save as other"
    // Where no question is expected the answer is Cancel, so that an unwanted question would also
    // stop the save.
    QTest::addColumn<int>("answer");      // the button clicked when asked
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("overwritten");
    QTest::newRow("rewritten, Cancel keeps both")
        << "rewrite" << "save" << int(QMessageBox::Cancel) << true << false;
    QTest::newRow("rewritten, OK overwrites")
        << "rewrite" << "save" << int(QMessageBox::Ok) << true << true;
    QTest::newRow("rewritten, Save as onto it asks too")
        << "rewrite" << "save as" << int(QMessageBox::Cancel) << true << false;
    QTest::newRow("rewritten, Save as to another file")
        << "rewrite" << "save as other" << int(QMessageBox::Cancel) << false << false;
    // Neither size nor time gives this change away, so only comparing the content can find it.
    QTest::newRow("rewritten in place, size and time kept, asks too")
        << "rewrite in place" << "save" << int(QMessageBox::Cancel) << true << false;
    // The opposite case: the time has moved but the content has not, so there is nothing to ask
    // about.
    QTest::newRow("the same bytes, only touched")
        << "touch" << "save" << int(QMessageBox::Cancel) << false << true;
    QTest::newRow("removed") << "remove" << "save" << int(QMessageBox::Cancel) << false << true;
}

void TestFaults::saveOverAChangedFile()
{
    QFETCH(QString, meddle);
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, overwritten);
    QTemporaryDir tmp;
    const QString path = tmp.filePath("net.map");
    const QString other = tmp.filePath("other.map");
    saveSites(path, 1);
    const std::string opened = readBytes(bytesOf(path));

    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(w.openMapFile(path));
    w.addNode(SiteKind::SITE);
    QCOMPARE(fixtureModel(w.document()).mapDirty, 1);
    // Taken before the save, as the text that the file must hold if the save goes through.
    const std::string ours = mapFileText(fixtureModel(w.document()));

    // Another program at work, a few seconds later: the time on disk moves, unless the other
    // program puts it back.
    std::string theirs = opened;
    if (meddle == "rewrite") {
        auto m = std::make_unique<NetworkModel>();
        addSite(*m, SiteKind::USER);
        theirs = mapFileText(*m);
        testing::writeBytes(bytesOf(path), theirs);
    }
    // This starts a new chain, so a plain "rewrite" passes through the last branch as well and
    // gets its time moved by 5 seconds.
    if (meddle == "rewrite in place") {
        const auto time = fs::last_write_time(bytesOf(path));
        // Flips one bit of the middle byte, so the content differs while the length stays the
        // same.
        theirs[theirs.size() / 2] ^= 0x20;
        testing::writeBytes(bytesOf(path), theirs);
        // Writing moved the time, so the one read beforehand is put back.
        fs::last_write_time(bytesOf(path), time);
    } else if (meddle == "remove") {
        QVERIFY(QFile::remove(path));
    } else {
        fs::last_write_time(bytesOf(path),
                            fs::last_write_time(bytesOf(path)) + std::chrono::seconds(5));
    }

    // Stands in for the file dialog of Save as, and gives back the opened path unless the row
    // wants another file.
    w.chooseFile = [&](MainWindow::FileDialogKind, const QString&) {
        return how == "save as other" ? other : path;
    };
    BoxAnswerer box(static_cast<QMessageBox::StandardButton>(answer));
    if (how == "save")
        QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);  // File > Save
    else
        w.onSaveAs();

    QCOMPARE(box.count(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(box.text(), "'" + path + "' was changed by another program since it was "
                                          "opened.  Overwrite it?");
        QCOMPARE(box.title(), QString("KESTREL Network Manager"));
        QCOMPARE(box.icon(), QMessageBox::Question);
    }
    if (how == "save as other") {
        QCOMPARE(readBytes(bytesOf(other)), ours);
        // The other program's version stays as it was, since the save went elsewhere, which is
        // also why nothing was asked.
        QCOMPARE(readBytes(bytesOf(path)), theirs);
        QCOMPARE(fixtureModel(w.document()).mapDirty, 0);
        return;
    }
    QCOMPARE(readBytes(bytesOf(path)), overwritten ? ours : theirs);
    // After Cancel the map still counts as changed, so neither version is lost.
    QCOMPARE(fixtureModel(w.document()).mapDirty, overwritten ? 0 : 1);
    QCOMPARE(w.mapWindow()->windowTitle(), path);
    if (!overwritten)
        return;

    // The save is the new reference: the next one over our own bytes asks nothing.
    w.addNode(SiteKind::SITE);
    w.activateWindow();  // back from the question
    QVERIFY(QTest::qWaitForWindowActive(&w));
    box.again();
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    // The count runs on from the first save: still 1 where that one asked and was answered with
    // OK, still 0 for the touched and the removed file.
    QCOMPARE(box.count(), asked ? 1 : 0);
    QCOMPARE(readBytes(bytesOf(path)), mapFileText(fixtureModel(w.document())));
    QCOMPARE(fixtureModel(w.document()).mapDirty, 0);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
