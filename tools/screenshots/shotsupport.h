#pragma once

#include "contacts/codedirectory.h"
#include "contacts/datamodule.h"
#include "contacts/origin.h"

#include <QString>

#include <memory>

class QTemporaryDir;
class QWidget;

// What the screenshot programs of the contact windows share: the offscreen platform when no
// display is set, scratch tables, a sample city-code directory and home, and a window saved as
// a PNG.
namespace telmira::screenshots {

// Call before the QApplication exists.
void UseOffscreenWithoutDisplay();

// Russia (7) with Moscow 495, St Petersburg 812 and the mobile 916; Ukraine (380) with Kiev 44.
std::shared_ptr<const contacts::TCodeDirectory> SampleCodes();
// Long distance 8, international 810, ten national digits.
contacts::OriginSettings SampleHome();

// Empty tables in `dir`; null, with the reason on standard error, when they do not open.
std::unique_ptr<contacts::TDataModule1> OpenScratchTables(const QTemporaryDir& dir);

// Shows the window, lets it lay itself out and saves what it draws; false, with the reason on
// standard error, when the file cannot be written.
bool SaveShot(QWidget* widget, const QString& file);

} // namespace telmira::screenshots
