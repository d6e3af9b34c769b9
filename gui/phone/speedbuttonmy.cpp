/*
 * Paints a phone-panel button entirely by itself from its shape, skin, glyph and lit and down
 * states; the widget styles are not used. Each setter stores its value and calls update(), so
 * every change reaches the screen through paintEvent. paintEvent draws either a flat volume-bar
 * segment or a raised face (shadow, gradient, rim, glow for coloured skins). It then draws the
 * glyph through paintGlyph and the caption, which keys split into a large digit and a small
 * letters line.
 */
#include "gui/phone/speedbuttonmy.h"

#include "frame/windowrules.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace telmira {
namespace {

// The palette for one face: gradient ends top and bottom, ink for glyph and caption, and the rim
// pen.
struct Colours {
    QColor top, bottom, ink, rim;
};

// Highlighted (green) and Additional (red) skins look the same on every shape; `key` only chooses
// between the light key face and the dark panel button when the skin is Normal.
Colours coloursFor(phone::Skin skin, bool key) {
    switch (skin) {
    case phone::Skin::Highlighted:
        return {QColor(0x5c, 0xc8, 0x6a), QColor(0x2b, 0x8a, 0x3c), QColor(0xff, 0xff, 0xff),
                QColor(0x9c, 0xf0, 0xa8)};
    case phone::Skin::Additional:
        return {QColor(0xe8, 0x5a, 0x4a), QColor(0xa8, 0x2c, 0x22), QColor(0xff, 0xff, 0xff),
                QColor(0xff, 0xa0, 0x90)};
    case phone::Skin::Normal:
        break;
    }
    if (key)
        return {QColor(0xf4, 0xf5, 0xf2), QColor(0xcf, 0xd3, 0xd0), QColor(0x22, 0x27, 0x2d),
                QColor(0xff, 0xff, 0xff)};
    return {QColor(0x5d, 0x65, 0x70), QColor(0x3a, 0x40, 0x48), QColor(0xea, 0xee, 0xf2),
            QColor(0x86, 0x8f, 0x9a)};
}

} // namespace

// The accessible name falls back to the object name when the caption is empty; NoFocus keeps the
// button out of the Tab order and stops clicks from taking keyboard focus.
TSpeedButtonMy::TSpeedButtonMy(const QString& name, const QString& caption, QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(name);
    setText(caption);
    setAccessibleName(caption.isEmpty() ? name : caption);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

// Returning early on an unchanged value avoids a repaint; SetGlyph below always repaints.
void TSpeedButtonMy::SetSkin(phone::Skin skin) {
    if (skin_ == skin)
        return;
    skin_ = skin;
    update();
}

void TSpeedButtonMy::SetDown(bool down) {
    if (down_ == down)
        return;
    down_ = down;
    update();
}

void TSpeedButtonMy::SetGlyph(Glyph glyph) {
    glyph_ = glyph;
    update();
}

void TSpeedButtonMy::SetLit(bool lit) {
    if (lit_ == lit)
        return;
    lit_ = lit;
    update();
}

// The tooltip is set even when the short hint is empty, which clears an earlier one, but the
// accessible description and name keep their previous values in that case.
void TSpeedButtonMy::SetHint(const QString& hint) {
    const QString shown = shortHint(hint);
    setToolTip(shown);
    if (shown.isEmpty())
        return;
    setAccessibleDescription(shown);
    // A picture without a caption is named by its hint.
    if (text().isEmpty())
        setAccessibleName(shown.trimmed());
}

// The signal is emitted first, then the base class handles the event as usual.
void TSpeedButtonMy::mouseDoubleClickEvent(QMouseEvent* event) {
    emit doubleClicked();
    QAbstractButton::mouseDoubleClickEvent(event);
}

void TSpeedButtonMy::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Pressed covers both a mouse press in progress and the state latched by SetDown.
    const bool pressed = isDown() || down_;
    // The inset leaves room below for the 1.5 px shadow and the 1 px press offset; a 40x30 button
    // paints in a 38x27 rectangle at (1,1).
    QRectF r = QRectF(rect()).adjusted(1, 1, -1, -2);

    // Bars ignore skin, glyph and caption; a disabled bar is grey whether lit or not.
    if (shape_ == Shape::Bar) {
        // A volume bar: a lit amber segment or a dark one.
        const QColor fill = !isEnabled() ? QColor(0x3a, 0x3f, 0x46)
                            : lit_       ? QColor(0xff, 0xb3, 0x2e)
                                         : QColor(0x2a, 0x2f, 0x35);
        p.setPen(QPen(lit_ ? QColor(0xff, 0xd8, 0x8a) : QColor(0x50, 0x57, 0x60), 1));
        p.setBrush(fill);
        p.drawRoundedRect(r, 2.5, 2.5);
        return;
    }

    // The light key face needs both the Key shape and keyFace_; a Key without keyFace_ is painted
    // as a dark panel button.
    const bool key = shape_ == Shape::Key && keyFace_;
    const Colours c = coloursFor(skin_, key);
    // Shadow under the key, then the key (lower and darker while pressed).
    if (!pressed) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 90));
        const QRectF shadow = r.translated(0, 1.5);
        if (shape_ == Shape::Round)
            p.drawEllipse(shadow);
        else
            p.drawRoundedRect(shadow, 7, 7);
    } else {
        r.translate(0, 1);
    }
    QLinearGradient face(r.topLeft(), r.bottomLeft());
    // While pressed the gradient is turned over and its lower end slightly darkened.
    face.setColorAt(0, pressed ? c.bottom : c.top);
    face.setColorAt(1, pressed ? c.top.darker(110) : c.bottom);
    p.setPen(QPen(c.rim, 1));
    p.setBrush(face);
    if (shape_ == Shape::Round)
        p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    else
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    // A lit button glows at its rim.
    if (skin_ != phone::Skin::Normal) {
        p.setBrush(Qt::NoBrush);
        QColor glow = c.rim;
        glow.setAlpha(120);
        p.setPen(QPen(glow, 2));
        if (shape_ == Shape::Round)
            p.drawEllipse(r.adjusted(-0.5, -0.5, 0.5, 0.5));
        else
            p.drawRoundedRect(r.adjusted(-0.5, -0.5, 0.5, 0.5), 8, 8);
    }

    // Disabled buttons keep their ink colour but darken it (darker(160)) rather than greying it.
    QColor ink = isEnabled() ? c.ink : c.ink.darker(160);
    QRectF content = r.adjusted(3, 2, -3, -2);
    // With a caption on a non-key button the glyph becomes a square of 62% of the shorter side at
    // the left, and the caption starts after it. For content 60x24 the side is 14.88 and the text
    // begins 20.88 px in. Otherwise the glyph is centred at 70%.
    if (glyph_ != Glyph::None) {
        QRectF box = content;
        if (!text().isEmpty() && !key) {
            const qreal side = std::min(content.height(), content.width()) * 0.62;
            box = QRectF(content.left() + 4, content.center().y() - side / 2, side, side);
            content.setLeft(box.right() + 2);
        } else {
            const qreal side = std::min(content.height(), content.width()) * 0.7;
            box = QRectF(content.center().x() - side / 2, content.center().y() - side / 2, side,
                         side);
        }
        paintGlyph(p, box, ink);
    }
    if (text().isEmpty())
        return;
    p.setPen(ink);
    QFont font = this->font();
    // Keys put the bold digit in the top 68% at 46% of the face height and letters_ under it at
    // 20% (at least 8 px), semi-transparent; a 40 px face gives 18 px and 8 px.
    if (key) {
        font.setPixelSize(int(r.height() * 0.46));
        font.setBold(true);
        p.setFont(font);
        QRectF top = content;
        top.setBottom(content.top() + content.height() * 0.68);
        p.drawText(top, Qt::AlignHCenter | Qt::AlignBottom, text());
        font.setPixelSize(std::max(8, int(r.height() * 0.2)));
        font.setBold(false);
        p.setFont(font);
        QColor small = ink;
        small.setAlpha(170);
        p.setPen(small);
        p.drawText(content.adjusted(0, content.height() * 0.68, 0, 0),
                   Qt::AlignHCenter | Qt::AlignTop, letters_);
        return;
    }
    // Other captions are 36% of the face height, clamped to 9..13 px; a 30 px face gives 10 px.
    font.setPixelSize(std::clamp(int(r.height() * 0.36), 9, 13));
    font.setBold(true);
    p.setFont(font);
    p.drawText(content, Qt::AlignCenter, text());
}

// save/restore keeps this pen and brush from leaking into the caption drawn after the glyph. The
// pen is at least 1.4 px, or a twelfth of the box width, and at() maps fractions of the box to
// points.
void TSpeedButtonMy::paintGlyph(QPainter& p, const QRectF& r, const QColor& ink) const {
    p.save();
    p.setPen(QPen(ink, std::max<qreal>(1.4, r.width() / 12), Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    p.setBrush(ink);
    const qreal x = r.left(), y = r.top(), w = r.width(), h = r.height();
    const auto at = [&](qreal fx, qreal fy) { return QPointF(x + fx * w, y + fy * h); };
    // Each triangle spans 0.18..0.82 vertically with its tip at mid-height, between the given
    // horizontal fractions.
    const auto triangle = [&](qreal left, qreal right, bool pointsRight) {
        QPolygonF t;
        if (pointsRight)
            t << at(left, 0.18) << at(right, 0.5) << at(left, 0.82);
        else
            t << at(right, 0.18) << at(left, 0.5) << at(right, 0.82);
        p.drawPolygon(t);
    };
    switch (glyph_) {
    case Glyph::Speaker:
    // Both speaker glyphs share the filled cone; arcs are given in sixteenths of a degree, so each
    // wave spans -50..+50 degrees. The Off variant draws a cross instead of waves.
    case Glyph::SpeakerOff: {
        QPolygonF cone;
        cone << at(0.08, 0.36) << at(0.28, 0.36) << at(0.52, 0.14) << at(0.52, 0.86)
             << at(0.28, 0.64) << at(0.08, 0.64);
        p.drawPolygon(cone);
        p.setBrush(Qt::NoBrush);
        if (glyph_ == Glyph::Speaker) {
            p.drawArc(QRectF(at(0.42, 0.3), at(0.72, 0.7)), -50 * 16, 100 * 16);
            p.drawArc(QRectF(at(0.42, 0.14), at(0.92, 0.86)), -50 * 16, 100 * 16);
        } else {
            p.drawLine(at(0.64, 0.34), at(0.92, 0.66));
            p.drawLine(at(0.92, 0.34), at(0.64, 0.66));
        }
        break;
    }
    case Glyph::Handset:
    // Handset and Phone share the receiver outline; Phone adds the set's base under it.
    case Glyph::Phone: {
        QPainterPath path;
        path.moveTo(at(0.12, 0.62));
        path.cubicTo(at(0.1, 0.2), at(0.9, 0.2), at(0.88, 0.62));
        path.lineTo(at(0.66, 0.7));
        path.lineTo(at(0.62, 0.52));
        path.cubicTo(at(0.55, 0.44), at(0.45, 0.44), at(0.38, 0.52));
        path.lineTo(at(0.34, 0.7));
        path.closeSubpath();
        p.drawPath(path);
        if (glyph_ == Glyph::Phone)
            p.drawRoundedRect(QRectF(at(0.24, 0.66), at(0.76, 0.9)), 2, 2);
        break;
    }
    case Glyph::Play:
        triangle(0.28, 0.82, true);
        break;
    case Glyph::Record:
        p.setPen(Qt::NoPen);
        // Under the Normal skin the record dot is red; on coloured skins it takes the ink colour.
        p.setBrush(skin_ == phone::Skin::Normal ? QColor(0xe0, 0x40, 0x38) : ink);
        p.drawEllipse(QRectF(at(0.22, 0.22), at(0.78, 0.78)));
        break;
    case Glyph::Stop:
        p.drawRect(QRectF(at(0.26, 0.26), at(0.74, 0.74)));
        break;
    case Glyph::Delete:
        p.drawLine(at(0.26, 0.26), at(0.74, 0.74));
        p.drawLine(at(0.74, 0.26), at(0.26, 0.74));
        break;
    case Glyph::First:
        p.drawLine(at(0.2, 0.2), at(0.2, 0.8));
        triangle(0.24, 0.6, false);
        triangle(0.56, 0.92, false);
        break;
    case Glyph::Previous:
        triangle(0.22, 0.78, false);
        break;
    case Glyph::Next:
        triangle(0.22, 0.78, true);
        break;
    case Glyph::Last:
        triangle(0.08, 0.44, true);
        triangle(0.4, 0.76, true);
        p.drawLine(at(0.8, 0.2), at(0.8, 0.8));
        break;
    case Glyph::Menu:
    case Glyph::Book:
        // Both draw three horizontal lines; Book adds a frame and shortens the lines to fit inside
        // it.
        p.setBrush(Qt::NoBrush);
        if (glyph_ == Glyph::Book)
            p.drawRoundedRect(QRectF(at(0.2, 0.12), at(0.8, 0.88)), 2, 2);
        for (qreal fy : {0.32, 0.5, 0.68})
            p.drawLine(at(glyph_ == Glyph::Book ? 0.34 : 0.18, fy),
                       at(glyph_ == Glyph::Book ? 0.66 : 0.82, fy));
        break;
    case Glyph::Incoming:
    case Glyph::Outgoing: {
        const bool in = glyph_ == Glyph::Incoming;
        const QPointF from = in ? at(0.82, 0.18) : at(0.22, 0.78);
        const QPointF to = in ? at(0.26, 0.74) : at(0.8, 0.2);
        p.drawLine(from, to);
        QPolygonF head;
        if (in)
            head << at(0.2, 0.8) << at(0.2, 0.44) << at(0.56, 0.8);
        else
            head << at(0.86, 0.14) << at(0.86, 0.5) << at(0.5, 0.14);
        p.drawPolygon(head);
        break;
    }
    case Glyph::Setup: {
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(at(0.3, 0.3), at(0.7, 0.7)));
        // Eight spokes at 45-degree steps, from radius 0.26 to 0.4 of the box, around the ring.
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * 3.14159265 / 4;
            p.drawLine(at(0.5 + 0.26 * std::cos(a), 0.5 + 0.26 * std::sin(a)),
                       at(0.5 + 0.4 * std::cos(a), 0.5 + 0.4 * std::sin(a)));
        }
        break;
    }
    case Glyph::Alarm:
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(at(0.18, 0.2), at(0.82, 0.84)));
        // Clock hands from the centre: one straight up, one down to the right.
        p.drawLine(at(0.5, 0.52), at(0.5, 0.32));
        p.drawLine(at(0.5, 0.52), at(0.66, 0.6));
        break;
    case Glyph::Tray:
        p.drawLine(at(0.22, 0.74), at(0.78, 0.74));
        break;
    case Glyph::Close:
        p.drawLine(at(0.28, 0.28), at(0.72, 0.72));
        p.drawLine(at(0.72, 0.28), at(0.28, 0.72));
        break;
    case Glyph::Panel:
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(at(0.14, 0.22), at(0.86, 0.78)));
        p.drawLine(at(0.6, 0.22), at(0.6, 0.78));
        break;
    case Glyph::Store:
        p.drawLine(at(0.5, 0.2), at(0.5, 0.8));
        p.drawLine(at(0.2, 0.5), at(0.8, 0.5));
        break;
    case Glyph::None:
        break;
    }
    p.restore();
}

} // namespace telmira
