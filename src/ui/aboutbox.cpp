/*
 * Builds a frameless, fixed-size dialog from a painted title picture and an OK button, and centres
 * it on the primary screen. The picture is drawn afresh by code at each paint event, back to
 * front: sky, hills, radio paths, masts, bird, then the lettering. All its coordinates belong to a
 * 329 by 247 canvas that is scaled to the widget, so shapes can be moved without regard to the
 * real pixel size.
 */
#include "ui/aboutbox.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

#include "ui/units.h"

namespace kestrel {

AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QString());
    setFixedSize(twipsToPixels(5130), twipsToPixels(4560));
    // The dialog is the parent of both children and deletes them with itself.
    auto* picture = new TitlePicture(this);
    picture->setGeometry(twipsToPixels(120), twipsToPixels(120), twipsToPixels(4935),
                         twipsToPixels(3705));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setGeometry(twipsToPixels(2040), twipsToPixels(3960), twipsToPixels(1335),
                    twipsToPixels(495));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // primaryScreen() may return null; the box then stays where the window system puts it. Adding
    // the screen's left and top matters when its origin is not 0, 0.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        move(s.left() + s.width() / 2 - width() / 2, s.top() + s.height() / 2 - height() / 2);
    }
    // Style sheets write the namespace separator :: as two dashes, so renaming the class or
    // namespace means changing this selector too.
    setStyleSheet(QStringLiteral("kestrel--AboutBox { border: 2px solid #203040; }"));
}

TitlePicture::TitlePicture(QWidget* parent) : QWidget(parent) {}

void TitlePicture::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // Must come before any drawing. The picture's 4935 by 3705 twips are 329 by 247 units of 15,
    // so the shapes keep their proportions.
    p.scale(r.width() / 329.0, r.height() / 247.0);

    QLinearGradient sky(0, 0, 0, 247);
    sky.setColorAt(0, QColor(0x1b, 0x3a, 0x5c));
    sky.setColorAt(1, QColor(0x6f, 0xa8, 0xd6));
    p.fillRect(QRectF(0, 0, 329, 247), sky);

    // Hills with radio masts, linked by dashed radio paths.
    QPainterPath hills;
    hills.moveTo(0, 200);
    hills.cubicTo(60, 160, 110, 175, 160, 190);
    hills.cubicTo(210, 205, 260, 165, 329, 180);
    hills.lineTo(329, 247);
    hills.lineTo(0, 247);
    hills.closeSubpath();
    p.fillPath(hills, QColor(0x2e, 0x5e, 0x3a));

    // The foot of each mast. The radio paths run 38 above the feet, 2 below the tips: the first
    // mast stands at y 178, its path starts at 140 and its tip is at 138.
    const QPointF masts[] = {{40, 178}, {165, 190}, {290, 172}};
    p.setPen(QPen(QColor(0xff, 0xd0, 0x60), 1.5, Qt::DashLine));
    p.drawLine(masts[0] - QPointF(0, 38), masts[1] - QPointF(0, 38));
    p.drawLine(masts[1] - QPointF(0, 38), masts[2] - QPointF(0, 38));
    // Drawn after the paths so that the masts cover their ends. The pen is set anew each turn
    // because the lamp at the tip switches it off.
    for (const QPointF& m : masts) {
        p.setPen(QPen(QColor(0xe0, 0xe0, 0xe0), 2));
        p.drawLine(m, m - QPointF(0, 40));
        p.drawLine(m - QPointF(8, 0), m - QPointF(0, 40));
        p.drawLine(m + QPointF(8, 0), m - QPointF(0, 40));
        p.setBrush(QColor(0xff, 0x60, 0x40));
        p.setPen(Qt::NoPen);
        p.drawEllipse(m - QPointF(0, 40), 3, 3);
    }

    // A kestrel in flight: two swept wings and a tail.
    QPainterPath bird;
    // The outline mirrors about x = 152 (92 and 212 are the wing tips), so a point moved on one
    // side needs its partner moved as well.
    bird.moveTo(150, 25);
    bird.cubicTo(130, 10, 110, 7, 92, 13);
    bird.cubicTo(115, 17, 132, 25, 146, 35);
    bird.lineTo(140, 53);
    bird.lineTo(152, 47);
    bird.lineTo(164, 53);
    bird.lineTo(158, 35);
    bird.cubicTo(172, 25, 189, 17, 212, 13);
    bird.cubicTo(194, 7, 174, 10, 154, 25);
    bird.closeSubpath();
    p.fillPath(bird, QColor(0xb5, 0x5a, 0x2a));
    p.setPen(QPen(QColor(0x40, 0x20, 0x10), 1));
    p.drawPath(bird);

    QFont title(QStringLiteral("Liberation Serif"));
    // A pixel size counts in canvas units here and scales with the drawing; a point size would
    // also depend on the screen's resolution.
    title.setPixelSize(30);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 62, 329, 36), Qt::AlignCenter, QStringLiteral("KESTREL"));
    QFont sub(QStringLiteral("Liberation Sans"));
    sub.setPixelSize(15);
    p.setFont(sub);
    p.drawText(QRectF(0, 96, 329, 22), Qt::AlignCenter, QStringLiteral("Network Manager"));
}

}  // namespace kestrel
