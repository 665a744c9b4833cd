// Draws the program's pictures: the 24x24 toolbar pictures and the 32x32
// program and tray icon, into resources/icons/, and the program icon in the
// sizes desktops ask for (16 to 256 pixels) into resources/icons/hicolor/,
// laid out as the icon theme folders they are installed into. Our own drawings, made with
// QPainter so that they can be redrawn or changed at any time.
//
// Not part of the build; run it by hand after changing a drawing:
//   g++ -std=c++20 -fPIC tools/make_icons.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_icons
//   QT_QPA_PLATFORM=offscreen /tmp/make_icons resources/icons
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QDir>
#include <cstdio>
#include <functional>

namespace {

const QColor kBlue(0x2d, 0x6c, 0xc0);
const QColor kGreen(0x2e, 0x9b, 0x48);
const QColor kOrange(0xf0, 0x8a, 0x24);
const QColor kTeal(0x1f, 0x8a, 0x8a);
const QColor kGrey(0x5a, 0x5f, 0x66);

void person(QPainter& p, QPointF head, qreal scale, const QColor& color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(head, 3.6 * scale, 3.6 * scale);
    QPainterPath body;
    const qreal w = 7.5 * scale;
    const qreal top = head.y() + 4.6 * scale;
    body.moveTo(head.x() - w, top + 7.5 * scale);
    body.cubicTo(head.x() - w, top, head.x() + w, top, head.x() + w, top + 7.5 * scale);
    body.closeSubpath();
    p.drawPath(body);
}

void addCustomer(QPainter& p) {
    person(p, {9, 6.5}, 1.0, kBlue);
    p.setPen(QPen(kGreen, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(19, 13), QPointF(19, 22));
    p.drawLine(QPointF(14.5, 17.5), QPointF(23.5, 17.5));
}

void ourAccounts(QPainter& p) {
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1.5, 2.5, 21, 15), 6, 6);
    QPainterPath tail;
    tail.moveTo(6, 16);
    tail.lineTo(4.5, 22.5);
    tail.lineTo(12, 16);
    tail.closeSubpath();
    p.setPen(QPen(kOrange.darker(130), 1));
    p.setBrush(kOrange);
    p.drawPath(bubble.united(tail));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    for (qreal x : {7.0, 12.0, 17.0}) p.drawEllipse(QPointF(x, 10), 1.7, 1.7);
}

void untradedView(QPainter& p) {
    p.setPen(QPen(kBlue.darker(120), 1.5));
    p.setBrush(QColor(0xe8, 0xf0, 0xfb));
    p.drawEllipse(QPointF(12, 12), 10, 10);
    p.setPen(QPen(kBlue, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 12), QPointF(12, 5.5));
    p.drawLine(QPointF(12, 12), QPointF(16.5, 14.5));
}

void tradedView(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawEllipse(QPointF(12, 12), 10.5, 10.5);
    p.setPen(QPen(Qt::white, 2.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(6.5, 12.5);
    tick.lineTo(10.5, 16.5);
    tick.lineTo(17.5, 8);
    p.drawPath(tick);
}

void refresh(QPainter& p) {
    p.setPen(QPen(kGreen, 2.6, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    const QRectF ring(4, 4, 16, 16);
    p.drawArc(ring, 100 * 16, 150 * 16);
    p.drawArc(ring, 280 * 16, 150 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    QPolygonF head1{{15.5, 1.0}, {15.5, 9.0}, {21.5, 5.0}};
    QPolygonF head2{{8.5, 23.0}, {8.5, 15.0}, {2.5, 19.0}};
    p.drawPolygon(head1);
    p.drawPolygon(head2);
}

void exportDocument(QPainter& p) {
    p.setPen(QPen(kGrey, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 1.5, 14, 20));
    p.setPen(QPen(kGreen, 1));
    for (qreal y : {6.5, 10.5, 14.5, 18.5}) p.drawLine(QPointF(5.5, y), QPointF(15.5, y));
    p.drawLine(QPointF(9.5, 4.5), QPointF(9.5, 19.5));
    p.setPen(QPen(kBlue, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(13, 17), QPointF(20, 17));
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    p.drawPolygon(QPolygonF{{18.5, 12.5}, {23.5, 17}, {18.5, 21.5}});
}

void moreOptions(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    for (qreal y : {4.0, 10.5, 17.0}) {
        p.drawEllipse(QPointF(4.5, y + 1.5), 2, 2);
        p.drawRoundedRect(QRectF(8.5, y, 13, 3), 1.2, 1.2);
    }
}

void officialSite(QPainter& p) {
    p.setPen(QPen(kBlue, 1.6));
    p.setBrush(QColor(0xe3, 0xf1, 0xff));
    p.drawEllipse(QPointF(12, 12), 10, 10);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kBlue, 1.2));
    p.drawEllipse(QPointF(12, 12), 4.5, 10);
    p.drawLine(QPointF(2, 12), QPointF(22, 12));
    p.drawLine(QPointF(12, 2), QPointF(12, 22));
    p.drawArc(QRectF(3.5, -4, 17, 12), 200 * 16, 140 * 16);
    p.drawArc(QRectF(3.5, 16, 17, 12), 20 * 16, 140 * 16);
}

// The program icon: a white egret standing on a teal tile.
void programIcon(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kTeal);
    p.drawRoundedRect(QRectF(0.5, 0.5, 31, 31), 6, 6);
    p.setBrush(Qt::white);
    QPainterPath bird;
    bird.moveTo(7, 19);
    bird.cubicTo(9, 13, 17, 12, 21, 15);  // back
    bird.cubicTo(19, 11, 17, 8, 19, 5.5);  // neck up
    bird.cubicTo(20.5, 4, 23, 4.5, 23, 6);  // head
    bird.lineTo(28.5, 7.5);                  // beak
    bird.lineTo(22.5, 8);
    bird.cubicTo(21, 10, 22.5, 13, 24, 16);  // throat
    bird.cubicTo(24, 21, 18, 23, 13, 22);   // breast
    bird.closeSubpath();
    p.drawPath(bird);
    p.setPen(QPen(Qt::white, 1.3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(15, 22), QPointF(14, 28.5));
    p.drawLine(QPointF(18, 22), QPointF(19, 28.5));
    p.setPen(QPen(kOrange, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9, 28.5), QPointF(25, 28.5));
}

// `design` is the size the drawing's coordinates are meant for; other sizes
// scale it, so that a large icon is drawn sharp rather than blown up.
bool draw(const QString& dir, const char* name, int size, const std::function<void(QPainter&)>& paint,
          int design = 0) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (design > 0) p.scale(qreal(size) / design, qreal(size) / design);
    paint(p);
    p.end();
    const QString path = QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("resources/icons");
    QDir().mkpath(dir);
    bool ok = true;
    ok &= draw(dir, "add_customer", 24, addCustomer);
    ok &= draw(dir, "our_accounts", 24, ourAccounts);
    ok &= draw(dir, "untraded_view", 24, untradedView);
    ok &= draw(dir, "traded_view", 24, tradedView);
    ok &= draw(dir, "refresh", 24, refresh);
    ok &= draw(dir, "export", 24, exportDocument);
    ok &= draw(dir, "more_options", 24, moreOptions);
    ok &= draw(dir, "official_site", 24, officialSite);
    ok &= draw(dir, "qilu", 32, programIcon);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString themeDir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(dir).arg(size);
        QDir().mkpath(themeDir);
        ok &= draw(themeDir, "qilu", size, programIcon, 32);
    }
    return ok ? 0 : 1;
}
