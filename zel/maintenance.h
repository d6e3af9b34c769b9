#pragma once

#include <QString>
#include <QStringList>

// The maintenance switches of zel: set-up of the database schema and the upgrade of an earlier
// installation's data. Each run says what it did, line by line.
namespace telmira::app {

struct MaintenanceOutcome {
    bool ok = true;
    QStringList report; // what was done, for standard output
    QStringList errors; // what failed, for standard error
};

// zel -bdesetup DIR: creates the database file zel.sqlite in DIR (the work directory's db/
// when DIR is empty), or repairs it: missing tables, fields and indexes are made, triggers and
// search tables of earlier versions that only zel could run are dropped (any SQLite program
// can write the file afterwards), nothing stored is touched.
MaintenanceOutcome SetupDatabaseSchema(const QString& databaseDir);

// Prints the outcome (the report on standard output, the errors on standard error) and gives
// the exit code: 0 on success, 1 on failure.
int PrintOutcome(const MaintenanceOutcome& outcome);

// zel -bdesetup [DIR]: more than one argument is refused.
int RunDatabaseSetupSwitch(const QStringList& arguments, const QString& workDir);

} // namespace telmira::app
