#pragma once

#include "gui/frame/mainwindowservices.h"
#include "zel/phonebook.h"

#include <QPointer>

#include <memory>

namespace telmira {
class TForm10;
}
namespace telmira::contacts {
class TCodeDirectory;
class TDataModule1;
} // namespace telmira::contacts

// The phone panel's part of the main window: phone mode's face (`TForm10`) made with what it
// borrows (dialling, the number filter, the tools window, the contact card, the main window's
// commands), the caller of every number shown on it, and the archive's message playback through
// it.
namespace telmira::app {

// `panel` holds the panel while it exists (the archive plays messages through it).
void InstallPhonePanel(MainWindowServices& window, std::shared_ptr<contacts::TCodeDirectory> codes,
                       TablesGetter tables, std::shared_ptr<QPointer<TForm10>> panel);

} // namespace telmira::app
