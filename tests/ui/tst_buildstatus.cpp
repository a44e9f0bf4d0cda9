// The build status window and the GUI's build host on their own, without a main window.

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include "editorstateof.h"
#include "support/documentfixture.h"
#include "model/document.h"
#include "ui/buildstatus.h"
#include "ui/guibuild.h"

using namespace kestrel;

class TestBuildStatus : public QObject {
    Q_OBJECT
private slots:
    void windowLayout();
    void messagesAppendInOrderAndTheViewFollows();
    void stopButtonOnlyWhileABuildRuns();
    void nestedHighlightsUnwindToTheirOwnColours();
    void highlightsLeftStandingAreRestoredWhenTheBuildEnds();
    void traceStoppedUnwindsWithoutDrawingEachLevel();
    void frameFollowsTheSiteAndHides();
    void longSearchServesTheStopButton();
};

void TestBuildStatus::windowLayout()
{
    BuildStatusWindow w;
    w.show();
    QCOMPARE(w.objectName(), QStringLiteral("Build"));
    QCOMPARE(w.windowTitle(), QStringLiteral(".CNF Build Status"));
    QVERIFY(w.isWindow());
    // 6300 x 3360 map units at 15 to a pixel.
    QCOMPARE(w.size(), QSize(420, 224));

    auto* status = w.findChild<QLabel*>("Label1");
    QVERIFY(status);
    QVERIFY(status->font().bold());
    QCOMPARE(status->font().pointSize(), 12);
    auto* caption = w.findChild<QLabel*>("Label2");
    QVERIFY(caption);
    QCOMPARE(caption->text(), QStringLiteral("Messages"));
    auto* text = w.findChild<QPlainTextEdit*>("Text1");
    QVERIFY(text);
    QVERIFY(text->isReadOnly());
    QCOMPARE(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Top to bottom: status line, caption, messages.
    QVERIFY(status->geometry().bottom() < caption->geometry().top());
    QVERIFY(caption->geometry().bottom() < text->geometry().top());
    QVERIFY(text->geometry().bottom() < w.height());

    // A long status line does not widen the window.
    w.setStatus(QStringLiteral(" Building .CNF file for ") + QString(200, QLatin1Char('X')));
    QCOMPARE(w.size(), QSize(420, 224));

    // Nor do the lines under the messages: they wrap to the window's width and show whole.
    w.setChangedFiles(QStringLiteral("12 of the 173 switch files written changed (12 new); the "
                                     "build ended before the others, which were not compared"));
    w.setCallSummary(QStringLiteral("Calls through these files: 29929 pairs, 29929 delivered, 0 "
                                    "loops, 0 dead ends, 0 unbuilt"));
    w.resize(600, 360);
    QTRY_COMPARE(w.size(), QSize(600, 360));
    QCoreApplication::processEvents();
    for (const char* name : {"changedFiles", "callSummary"}) {
        auto* line = w.findChild<QLabel*>(name);
        QVERIFY2(line->geometry().right() < w.width() &&
                     line->height() >= line->heightForWidth(line->width()) &&
                     line->geometry().bottom() < w.height(),
                 name);
    }
}

void TestBuildStatus::messagesAppendInOrderAndTheViewFollows()
{
    BuildStatusWindow w;
    w.show();
    QStringList expected;
    for (int k = 1; k <= 60; ++k) {
        expected << QStringLiteral("Warning: ADDR%1 callsign undefined").arg(k);
        w.appendMessage(expected.back());
    }
    QCOMPARE(w.messages(), expected);
    // The view takes them when events are next handled, each on its own line.
    auto* text = w.findChild<QPlainTextEdit*>("Text1");
    QCoreApplication::processEvents();
    QCOMPARE(text->toPlainText().split(QLatin1Char('\n')), expected);
    QScrollBar* bar = text->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // A line replaced before or after the view took it.
    w.appendMessage(QStringLiteral("Fatal Error: ADDR61 Build stopped"));
    w.replaceLastMessage(QStringLiteral("Stopped by the user: ADDR61 Build stopped"));
    w.showPendingMessages();
    w.appendMessage(QStringLiteral("last"));
    w.showPendingMessages();
    w.replaceLastMessage(QStringLiteral("last, replaced"));
    expected << QStringLiteral("Stopped by the user: ADDR61 Build stopped")
             << QStringLiteral("last, replaced");
    QCOMPARE(w.messages(), expected);
    QCOMPARE(text->toPlainText().split(QLatin1Char('\n')), expected);

    w.setStatus(QStringLiteral("Build process complete"));
    w.clear();
    QVERIFY(w.messages().isEmpty());
    QVERIFY(w.statusText().isEmpty());
    w.appendMessage(QString());
    QCOMPARE(w.messages(), QStringList{QString()});
}

void TestBuildStatus::stopButtonOnlyWhileABuildRuns()
{
    Document doc;
    EditorState st;  // the map editor's, where the frame and the trace colours go
    BuildStatusWindow w;
    auto* stop = w.findChild<QPushButton*>("cmdStop");
    QVERIFY(stop);
    QCOMPARE(stop->text(), QStringLiteral("Stop"));
    QVERIFY(!stop->isEnabled());

    GuiBuildHost host({&doc, &st, &w, {}, {}, {}});
    host.buildStarted();
    QVERIFY(w.isVisible());
    QVERIFY(stop->isEnabled());
    QVERIFY(!host.stopRequested());
    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(host.stopRequested());
    host.buildEnded(BuildOutcome::Stopped);
    QVERIFY(!stop->isEnabled());

    // A later build's host starts without the old request.
    GuiBuildHost next({&doc, &st, &w, {}, {}, {}});
    next.buildStarted();
    QVERIFY(!next.stopRequested());
}

void TestBuildStatus::nestedHighlightsUnwindToTheirOwnColours()
{
    Document doc;
    EditorState st;  // the map editor's, where the frame and the trace colours go
    fixtureDrawing(doc).lines.resize(4);
    fixtureDrawing(doc).lines[1].color = kLinkGreen;
    fixtureDrawing(doc).lines[2].color = kLinkRed;
    fixtureDrawing(doc).lines[3].color = kLinkPurple;
    int repaints = 0;
    bool trace = true;
    GuiBuildHost host({&doc, &st, nullptr, [&] { ++repaints; }, [&] { return trace; }, {}});
    QVERIFY(host.traceEnabled());
    trace = false;  // read at every call
    QVERIFY(!host.traceEnabled());

    auto colours = [&] {
        return std::vector<std::uint32_t>{st.lineColor(1, doc.drawing.lines[1].color),
                                          st.lineColor(2, doc.drawing.lines[2].color),
                                          st.lineColor(3, doc.drawing.lines[3].color)};
    };
    host.traceEnter(2);
    host.traceEnter(3);
    host.traceEnter(1);
    QCOMPARE(colours(), (std::vector<std::uint32_t>{0, 0, 0}));
    QCOMPARE(host.traceDepth(), 3);
    host.traceLeave(1);
    QCOMPARE(colours(), (std::vector<std::uint32_t>{kLinkGreen, 0, 0}));
    host.traceLeave(3);
    QCOMPARE(colours(), (std::vector<std::uint32_t>{kLinkGreen, 0, kLinkPurple}));
    // The same line met again deeper down comes back black first, its colour only at the end.
    host.traceEnter(2);
    host.traceLeave(2);
    QCOMPARE(colours(), (std::vector<std::uint32_t>{kLinkGreen, 0, kLinkPurple}));
    host.traceLeave(2);
    QCOMPARE(colours(), (std::vector<std::uint32_t>{kLinkGreen, kLinkRed, kLinkPurple}));
    QCOMPARE(host.traceDepth(), 0);
    QCOMPARE(repaints, 8);  // the map is redrawn at every change
    // A leave without its highlight, or a line the map does not have, changes nothing.
    host.traceLeave(1);
    host.traceEnter(9);
    host.traceLeave(9);
    QCOMPARE(colours(), (std::vector<std::uint32_t>{kLinkGreen, kLinkRed, kLinkPurple}));
}

void TestBuildStatus::highlightsLeftStandingAreRestoredWhenTheBuildEnds()
{
    Document doc;
    EditorState st;  // the map editor's, where the frame and the trace colours go
    fixtureDrawing(doc).lines.resize(3);
    fixtureDrawing(doc).lines[1].color = kLinkRed;
    fixtureDrawing(doc).lines[2].color = kLinkPurple;
    BuildStatusWindow w;
    GuiBuildHost host({&doc, &st, &w, {}, [] { return true; }, {}});
    host.buildStarted();
    host.traceEnter(1);
    host.traceEnter(2);
    host.buildEnded(BuildOutcome::Stopped);
    QCOMPARE(st.lineColor(1, doc.drawing.lines[1].color), kLinkRed);
    QCOMPARE(st.lineColor(2, doc.drawing.lines[2].color), kLinkPurple);
    QCOMPARE(host.traceDepth(), 0);
}

void TestBuildStatus::traceStoppedUnwindsWithoutDrawingEachLevel()
{
    // A deep search drew the whole map at every level it left: after Stop that alone made the
    // window answer in half a second. The colours still come back, drawn once at the end.
    Document doc;
    EditorState st;  // the map editor's, where the frame and the trace colours go
    fixtureDrawing(doc).lines.resize(4);
    for (int k = 1; k <= 3; ++k)
        fixtureDrawing(doc).lines[k].color = kLinkRed;
    BuildStatusWindow w;
    GuiBuildHost host({&doc, &st, &w, [] {}, [] { return true; }, {}});
    host.buildStarted();
    bool served = false;
    auto watchServing = [&] {
        served = false;
        QMetaObject::invokeMethod(&w, [&] { served = true; }, Qt::QueuedConnection);
    };
    for (int k = 1; k <= 3; ++k) {
        watchServing();
        host.traceEnter(k);
        QVERIFY(served);  // every link of the trace is drawn as it is followed
    }
    watchServing();
    host.traceLeave(3);
    QVERIFY(served);
    host.requestStop();
    QVERIFY(!host.traceEnabled());
    watchServing();
    host.traceLeave(2);
    host.traceLeave(1);
    QVERIFY(!served);
    QCOMPARE(host.traceDepth(), 0);
    for (int k = 1; k <= 3; ++k)
        QCOMPARE(st.lineColor(k, doc.drawing.lines[k].color), kLinkRed);
    host.buildEnded(BuildOutcome::Stopped);
    QVERIFY(served);
}

void TestBuildStatus::frameFollowsTheSiteAndHides()
{
    Document doc;
    EditorState st;  // the map editor's, where the frame and the trace colours go
    addSite(fixtureModel(doc), SiteKind::SITE, 1500, 2500);
    addSite(fixtureModel(doc), SiteKind::TNC, 4000, 700);
    showMap(fixtureModel(doc), fixtureDrawing(doc));
    // Only the frame's old and new places are repainted, never the whole map: a place left
    // out would keep showing a frame that has moved on. They are repainted when the windows
    // are served, so a place the frame passed in between was never drawn and needs none.
    std::vector<RectF> repainted;
    int wholeMap = 0;
    GuiBuildHost host({&doc,
                       &st,
                       nullptr,
                       [&] { ++wholeMap; },
                       {},
                       [&](const RectF& r) { repainted.push_back(r); }});
    const auto same = [](const RectF& a, const RectF& b) {
        return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
    };
    const RectF icon1 = fixtureDrawing(doc).icons[1].rect();
    const RectF icon2 = fixtureDrawing(doc).icons[2].rect();
    host.buildStarted();
    const struct {
        std::vector<int> sites;  // framed one after the other between two serves
        std::vector<RectF> repainted;
    } steps[] = {{{2}, {icon2}},          {{1}, {icon2, icon1}}, {{2, 1}, {}},
                 {{0}, {icon1}},          {{7}, {}},             {{1, 2}, {icon2}},
                 {{1, 0}, {icon2}}};
    for (const auto& step : steps) {
        repainted.clear();
        for (int site : step.sites) {
            host.frameSite(site);
            const bool framed = site >= 1 && site <= 2;
            QCOMPARE(st.buildFrameVisible, framed);
            if (framed)
                QVERIFY(same(st.buildFrame, fixtureDrawing(doc).icons[site].rect()));
        }
        QVERIFY(repainted.empty());
        // Past the interval, the next chance to serve the windows takes it.
        QTest::qSleep(GuiBuildHost::kServeMilliseconds + 10);
        host.processEvents();
        const QString name = QString::number(step.sites.back());
        QCOMPARE(repainted.size(), step.repainted.size());
        for (std::size_t k = 0; k < repainted.size(); ++k)
            QVERIFY2(same(repainted[k], step.repainted[k]), qPrintable(name));
    }
    // The end takes down a frame that was drawn, at once.
    host.frameSite(2);
    QTest::qSleep(GuiBuildHost::kServeMilliseconds + 10);
    host.processEvents();
    repainted.clear();
    host.buildEnded(BuildOutcome::Complete);
    QVERIFY(!st.buildFrameVisible);
    QCOMPARE(repainted.size(), std::size_t(1));
    QVERIFY(same(repainted[0], icon2));
    QCOMPARE(wholeMap, 0);
}

void TestBuildStatus::longSearchServesTheStopButton()
{
    // A search that only ever asks stopRequested must still see a click on Stop: the host
    // processes the pending events itself now and then.
    Document doc;
    EditorState st;  // the map editor's, where the frame and the trace colours go
    BuildStatusWindow w;
    GuiBuildHost host({&doc, &st, &w, {}, {}, {}});
    host.buildStarted();
    QTimer::singleShot(100, &w, [&w] {
        QTest::mouseClick(w.findChild<QPushButton*>("cmdStop"), Qt::LeftButton);
    });
    QElapsedTimer t;
    t.start();
    long calls = 0;
    while (!host.stopRequested() && t.elapsed() < 5000)
        ++calls;
    QVERIFY2(t.elapsed() < 5000, "Stop never reached the search");
    QVERIFY(calls > 0);
}

QTEST_MAIN(TestBuildStatus)
#include "tst_buildstatus.moc"
