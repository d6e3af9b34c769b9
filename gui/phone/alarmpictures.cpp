/*
 * Draws the alarm bell into a transparent pixmap at the given device pixel ratio, in a 16-unit
 * square scaled to `size`. `on` picks the gold colours and adds two red ringing arcs; otherwise
 * the bell is grey.
 */
#include "gui/phone/alarmpictures.h"

#include <QPainter>
#include <QPainterPath>

namespace telmira {

QPixmap AlarmBellPixmap(int size, bool on, qreal devicePixelRatio) {
    // The pixmap has size times the ratio in physical pixels: size 32 at ratio 2 gives a 64-pixel
    // pixmap that still lays out as 32.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 16.0, size / 16.0);
    const QColor body = on ? QColor(0xE8, 0xA3, 0x17) : QColor(0xB8, 0xB8, 0xB8);
    const QColor edge = on ? QColor(0x8A, 0x5A, 0x00) : QColor(0x80, 0x80, 0x80);
    QPainterPath bell;
    bell.moveTo(8, 1.5);
    bell.cubicTo(4.2, 1.5, 3.6, 5, 3.6, 7.5);
    bell.cubicTo(3.6, 10, 2.8, 11, 1.8, 12.2);
    bell.lineTo(14.2, 12.2);
    bell.cubicTo(13.2, 11, 12.4, 10, 12.4, 7.5);
    bell.cubicTo(12.4, 5, 11.8, 1.5, 8, 1.5);
    p.setPen(QPen(edge, 0.9));
    p.setBrush(body);
    p.drawPath(bell);
    p.setBrush(edge);
    p.drawEllipse(QPointF(8, 13.6), 1.6, 1.6);
    if (on) {
        // Two strokes either side: it rings.
        p.setPen(QPen(QColor(0xC0, 0x30, 0x20), 1.1, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree: each arc spans 140 degrees, the left one from 110
        // and the right one mirrored from -70.
        p.drawArc(QRectF(-0.5, 2, 4, 7), 110 * 16, 140 * 16);
        p.drawArc(QRectF(12.5, 2, 4, 7), -70 * 16, 140 * 16);
    }
    return pixmap;
}

} // namespace telmira
