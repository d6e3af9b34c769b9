#pragma once

#include <QPixmap>

// The pictures of the alarm windows, drawn here: a bell, coloured when the alarm is on and
// grey when it is off.
namespace telmira {

QPixmap AlarmBellPixmap(int size, bool on, qreal devicePixelRatio = 1.0);

} // namespace telmira
