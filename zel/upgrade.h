#pragma once

#include "zel/maintenance.h"

#include <QStringList>

// zel -upgrade: brings the data of an earlier installation, left in the folder Upgrade/ of the
// work directory, into this one.
namespace telmira::app {

// The city-code records of Country7 brought up to date: Moscow's local codes, the ranges of the
// places around it. `changed` gets how many records changed. Lines are "key=record".
QStringList UpgradeCountry7(const QStringList& lines, int& changed);

// The whole upgrade of the work directory `workDir` (ending with '/'). Without the folder
// Upgrade/ nothing changes.
MaintenanceOutcome UpgradeWorkDirectory(const QString& workDir);

// zel -upgrade: takes no arguments.
int RunUpgradeSwitch(const QStringList& arguments, const QString& workDir);

} // namespace telmira::app
