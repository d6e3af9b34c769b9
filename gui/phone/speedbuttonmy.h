#pragma once

#include "phone/phoneskin.h"

#include <QAbstractButton>

// A picture button of the phone panel: a moulded key in one of three skins (normal,
// highlighted: lit green, additional: lit red) with a Down state (pressed in). Its face is a
// caption, a glyph, or both; the panel's keys carry their digit and letters.
namespace telmira {

class TSpeedButtonMy : public QAbstractButton {
    Q_OBJECT
public:
    enum class Glyph {
        None,
        Speaker,
        SpeakerOff,
        Handset,
        Play,
        Record,
        Stop,
        Delete,
        First,
        Previous,
        Next,
        Last,
        Menu,
        Incoming,
        Outgoing,
        Book,
        Phone,
        Setup,
        Alarm,
        Tray,
        Close,
        Panel,
        Store
    };
    enum class Shape { Key, Round, Bar };

    TSpeedButtonMy(const QString& name, const QString& caption, QWidget* parent);

    phone::Skin ButtonSkin() const { return skin_; }
    void SetSkin(phone::Skin skin);
    // Shown pressed in (a key held on the keyboard, a latched list button).
    bool Down() const { return down_; }
    void SetDown(bool down);
    void SetGlyph(Glyph glyph);
    void SetShape(Shape shape) {
        shape_ = shape;
        update();
    }
    // The small second line of a keypad key ("ABC").
    void SetLetters(const QString& letters) {
        letters_ = letters;
        keyFace_ = true;
        update();
    }
    // A volume bar: lit or not.
    void SetLit(bool lit);
    bool Lit() const { return lit_; }
    // The hint as written ("...|"): the tool tip shows its short part.
    void SetHint(const QString& hint);

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void paintGlyph(QPainter& p, const QRectF& r, const QColor& ink) const;

    phone::Skin skin_ = phone::Skin::Normal;
    Glyph glyph_ = Glyph::None;
    Shape shape_ = Shape::Key;
    QString letters_;
    bool keyFace_ = false; // a keypad key: light face, big caption
    bool down_ = false;
    bool lit_ = false;
};

} // namespace telmira
