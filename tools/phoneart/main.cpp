// phoneart: the phone panel's pictures rendered, and the outline file made from them.
//   phoneart regions BODY.svg SIDE.svg OUT.rgn
//       region 0: what the body covers; region 1: body and side panel together
//   phoneart png BODY.svg SIDE.svg OUT_DIR [SCALE]
//       phone-closed.png and phone-open.png at SCALE (1 by default) for a look at them
#include "phone/phoneregions.h"

#include <QBitmap>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

namespace {

constexpr int kWidth = 862, kHeight = 563;

QImage render(const QStringList& pictures, qreal scale) {
    QImage image(QSize(kWidth, kHeight) * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QString& path : pictures) {
        QSvgRenderer svg(path);
        if (!svg.isValid()) {
            std::fprintf(stderr, "phoneart: %s is not a picture\n", qPrintable(path));
            return {};
        }
        svg.render(&painter, QRectF(0, 0, kWidth * scale, kHeight * scale));
    }
    return image;
}

// Every pixel the picture touches at all belongs to the window: the panel paints its rim colour
// beneath, so a half-covered edge pixel shows the rim, never the desktop.
QRegion coverage(const QImage& image) {
    // Index 1 black: the bitmap's set pixels, the region's.
    QImage mask(image.size(), QImage::Format_Mono);
    mask.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mask.fill(0);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) > 0)
                mask.setPixel(x, y, 1);
    }
    return QRegion(QBitmap::fromImage(mask));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5 ||
        (args[1] != QLatin1String("regions") && args[1] != QLatin1String("png"))) {
        std::fprintf(stderr, "usage: phoneart regions BODY.svg SIDE.svg OUT.rgn\n"
                             "       phoneart png BODY.svg SIDE.svg OUT_DIR [SCALE]\n");
        return 2;
    }
    const QString body = args[2], side = args[3];
    if (args[1] == QLatin1String("regions")) {
        const QImage closed = render({body}, 1);
        const QImage open = render({side, body}, 1);
        if (closed.isNull() || open.isNull())
            return 1;
        const QByteArray data = telmira::phone::RegionListData({coverage(closed), coverage(open)});
        QFile out(args[4]);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.flush()) {
            std::fprintf(stderr, "phoneart: cannot write %s\n", qPrintable(args[4]));
            return 1;
        }
        return 0;
    }
    const qreal scale = args.size() > 5 ? args[5].toDouble() : 1.0;
    if (scale <= 0 || scale > 8) {
        std::fprintf(stderr, "phoneart: the scale must be above 0 and at most 8\n");
        return 2;
    }
    QDir().mkpath(args[4]);
    const QImage closed = render({body}, scale), open = render({side, body}, scale);
    if (closed.isNull() || open.isNull() ||
        !closed.save(QDir(args[4]).filePath(QStringLiteral("phone-closed.png"))) ||
        !open.save(QDir(args[4]).filePath(QStringLiteral("phone-open.png")))) {
        std::fprintf(stderr, "phoneart: cannot write the pictures into %s\n", qPrintable(args[4]));
        return 1;
    }
    return 0;
}
