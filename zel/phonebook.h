#pragma once

#include "gui/frame/mainwindowservices.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class QWidget;

namespace telmira::contacts {
class TCodeDirectory;
class TDataModule1;
} // namespace telmira::contacts

// The phone book's part of the main window: the tool "NoteBook", the lookup of every number the
// phone reports with the caller window, the caller's name on the last-number button and the
// session bus, and a desktop notification.
namespace telmira::app {

// The tables of the database module while it is open (null before, without one and after it
// closed); asked at every use, never kept.
using TablesGetter = std::function<contacts::TDataModule1*()>;

void InstallPhoneBook(MainWindowServices& window, std::shared_ptr<contacts::TCodeDirectory> codes,
                      TablesGetter tables);

// The contact card over the main window that holds `parent`: contact `contactId`, or a new contact
// with `number` when it is 0. True when the user saved it.
bool OpenContactCardFrom(QWidget* parent, const std::shared_ptr<contacts::TCodeDirectory>& codes,
                         const TablesGetter& tables, qint64 contactId, const QString& number);

} // namespace telmira::app
