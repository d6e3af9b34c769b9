/*
 * Shows the call archive as a filtered grid tab and stores the call records that the phone sends
 * over the link. TArchives keeps one archive filter (call type, period, number search), which the
 * combo boxes, the date editors, the search box and digits typed into the grid all update; every
 * change requeries the database through Reopen, which tries to keep the current record by its key.
 * One set of actions, shared by the toolbar, the "Архивы" menu and the grid's popup, dials,
 * copies, deletes, creates contacts, rematches callers against the phone book, shows statistics
 * and exports CSV. TArchiveReplyHandler writes the phone's buffers into the database and then
 * refreshes the open tab and the new-call marks. InstallArchives ties the main form, the link
 * bridge and the tray to one shared ArchiveState, so that clearing the marks reaches the phone,
 * the panel, the tray and the grid together.
 */
#include "gui/contacts/archives.h"

#include "base/linkvocabulary.h"
#include "contacts/codedirectory.h"
#include "contacts/datamodule.h"
#include "contacts/numbers.h"
#include "contacts/recordgridmodel.h"
#include "contacts/recordlooks.h"
#include "contacts/splitnumber.h"
#include "frame/settings.h"
#include "frame/startup.h"
#include "frame/tooltable.h"
#include "frame/windowrules.h"
#include "frame/zelsettings.h"
#include "gui/contacts/costdialog.h"
#include "gui/contacts/dbctrlgrid.h"
#include "gui/frame/linkbridge.h"
#include "gui/frame/mainform.h"
#include "gui/frame/phonepanelhost.h"
#include "gui/frame/traycontrol.h"
#include "link/dispatch.h"
#include "link/linkshared.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cstdio>

namespace telmira::contacts {
namespace {

// Placeholder names that a Имя field can hold in place of a contact. The CSV export and the popup
// treat them as if the field had no name.
const QString kUnknownNumber = QStringLiteral("(Неизвестный номер)");
const QString kNoNumber = QStringLiteral("(Номер не определен)");

// The dialled form of a record is Country, Code and Phone joined with no separators. A missing
// field adds nothing, because an invalid QVariant converts to an empty string.
QString fullNumber(const Record& record) {
    return record.value(QStringLiteral("Country")).toString() +
           record.value(QStringLiteral("Code")).toString() +
           record.value(QStringLiteral("Phone")).toString();
}

// Quotes a field only when it holds a comma, a quote or a newline, and doubles any inner quotes.
// For example, a,"b" becomes "a,""b""", while 4951234567 is returned unchanged.
QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Clears the new-call marks and tells the phone that the incoming ones were seen.
void clearMarks(ArchiveState& state, bool incoming, bool outgoing, link::LinkShared* link) {
    // Only clearing the incoming marks sends a command to the phone, and only over a connected
    // link whose featureLevel is above 1. Clearing the outgoing marks stays local.
    if (incoming) {
        state.ClearIncoming();
        if (link && link->connected.load() && link->featureLevel.load() > 1)
            link->AppendCommand(link::CommandRecord{link::kNamePhonePanel, 0, {}, -1, 0});
    }
    if (outgoing)
        state.ClearOutgoing();
}

} // namespace

// The cases follow the order of the type combo box: 0 all, 1 outgoing, 2 incoming, 3 missed, 4
// incoming plus missed. Case 4 shares the incoming caption, and any other value gets the general
// caption.
QString ArchiveWindowCaption(int filterType) {
    switch (filterType) {
    case 1:
        return QStringLiteral("Архив исходящих звонков");
    case 2:
    case 4:
        return QStringLiteral("Архив входящих звонков");
    case 3:
        return QStringLiteral("Архив пропущенных звонков");
    default:
        return QStringLiteral("Архивы звонков");
    }
}

QString ArchiveCsvHeader() {
    return QStringLiteral("Дата,Время,Тип,Номер,Длительность,Имя");
}

QString ArchiveCsvRow(const Record& record) {
    static const QString types[] = {QStringLiteral("исходящий"), QStringLiteral("входящий"),
                                    QStringLiteral("пропущенный"),
                                    QStringLiteral("сообщение автоответчика")};
    // The type is clamped into the four labels, so an out-of-range CalculatedType gets an end
    // label: 7 is written as the answering-machine message and -1 as outgoing.
    const int type = std::clamp(record.value(QStringLiteral("CalculatedType")).toInt(), 0, 3);
    const QTime length = record.value(QStringLiteral("Length")).toTime();
    // When the first name slot holds a placeholder or only blanks, the second slot's name is used,
    // even if that one is empty too.
    QString name = record.value(QStringLiteral("Имя1")).toString();
    if (name == kUnknownNumber || name == kNoNumber || name.trimmed().isEmpty())
        name = record.value(QStringLiteral("Имя2")).toString();
    const QStringList fields = {
        record.value(QStringLiteral("CallDate")).toDate().toString(Qt::ISODate),
        record.value(QStringLiteral("CallTime")).toTime().toString(QStringLiteral("HH:mm")),
        types[type],
        fullNumber(record),
        length.isValid() ? length.toString(QStringLiteral("H:mm:ss")) : QString(),
        name};
    QStringList out;
    for (const QString& field : fields)
        out << csvField(field);
    return out.join(QLatin1Char(','));
}

// ---- the tab

TArchives::TArchives(ArchiveServices services, SettingsFile* ini, StartState* state,
                     link::LinkShared* link, TMainForm* form, QObject* parent)
    : TMyTabControl(QStringLiteral("Archives"), parent), services_(std::move(services)), ini_(ini),
      startState_(state), link_(link), form_(form) {
    // A caller that passes no ArchiveState still gets a private one, so every later
    // `*services_.state` has something to dereference.
    if (!services_.state)
        services_.state = std::make_shared<ArchiveState>();
    SetCaption(QStringLiteral("Архивы звонков"));
    filter_.filterType = 0;
    filter_.search = QStringLiteral("%");
    // Without a settings file the period starts as "Текущий месяц" (index 1), which is also
    // readArchivePeriodFilter's own default.
    filter_.dateFilter = ini_ ? readArchivePeriodFilter(*ini_) : 1;
    // Both "today" and "this month" hand today's date to the query as date1. "All dates" leaves
    // both dates invalid.
    if (filter_.dateFilter == 0 || filter_.dateFilter == 1)
        filter_.date1 = QDate::currentDate();
    // The period must already be set, because buildPage selects it in the combo box. Reopen must
    // come last, because it needs the grid and model that buildPage creates.
    buildActions();
    ScrollBox()->setWidget(buildPage());
    ScrollBox()->setWidgetResizable(true);
    Reopen();
}

TArchives::~TArchives() {
    // The menu is created without a parent, so nothing else deletes it.
    delete menu_;
}

TDataModule1* TArchives::tables() const {
    // The database comes from a callable and can be absent. Every method that touches tables
    // checks for null and then does nothing, or shows an empty grid.
    return services_.tables ? services_.tables() : nullptr;
}

QWidget* TArchives::buildPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ArchivesPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout;
    column->addLayout(bar);

    auto* searchLabel = new QLabel(QStringLiteral("Искать:"));
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("SearchBox"));
    search_->setAccessibleName(QStringLiteral("Искать:"));
    search_->setMaximumWidth(160);
    searchLabel->setBuddy(search_);
    connect(search_, &QLineEdit::textChanged, this, [this] { ApplySearch(); });
    bar->addWidget(searchLabel);
    bar->addWidget(search_);

    auto* typeLabel = new QLabel(QStringLiteral("Архивы:"));
    typeFilter_ = new QComboBox;
    typeFilter_->setObjectName(QStringLiteral("TypeFilter"));
    typeFilter_->setAccessibleName(QStringLiteral("Архивы:"));
    typeFilter_->addItems({QStringLiteral("Все"), QStringLiteral("Исходящие"),
                           QStringLiteral("Входящие"), QStringLiteral("Пропущенные"),
                           QStringLiteral("Входящие + Пропущенные")});
    typeLabel->setBuddy(typeFilter_);
    bar->addWidget(typeLabel);
    bar->addWidget(typeFilter_);

    auto* periodLabel = new QLabel(QStringLiteral("Период:"));
    periodFilter_ = new QComboBox;
    periodFilter_->setObjectName(QStringLiteral("PeriodFilter"));
    periodFilter_->setAccessibleName(QStringLiteral("Период:"));
    periodFilter_->addItems({QStringLiteral("Сегодня"), QStringLiteral("Текущий месяц"),
                             QStringLiteral("Все даты"), QStringLiteral("Выбрать период")});
    // The period combo is set before its signal is connected further down, so this selection does
    // not run ApplyFilters while the grid does not exist yet.
    periodFilter_->setCurrentIndex(filter_.dateFilter);
    periodLabel->setBuddy(periodFilter_);
    bar->addWidget(periodLabel);
    bar->addWidget(periodFilter_);

    date1_ = new QDateEdit(QDate::currentDate());
    date1_->setObjectName(QStringLiteral("DateFrom"));
    date1_->setCalendarPopup(true);
    date1_->setToolTip(QStringLiteral("Введите дату начала периода"));
    date1_->setAccessibleName(QStringLiteral("Введите дату начала периода"));
    date2_ = new QDateEdit(QDate::currentDate());
    date2_->setObjectName(QStringLiteral("DateTo"));
    date2_->setCalendarPopup(true);
    date2_->setToolTip(QStringLiteral("Введите дату конца периода"));
    date2_->setAccessibleName(QStringLiteral("Введите дату конца периода"));
    bar->addWidget(date1_);
    bar->addWidget(date2_);
    bar->addStretch(1);
    count_ = new QLabel;
    count_->setObjectName(QStringLiteral("CountLabel"));
    bar->addWidget(count_);

    connect(typeFilter_, &QComboBox::currentIndexChanged, this, [this] { ApplyFilters(); });
    connect(periodFilter_, &QComboBox::currentIndexChanged, this, [this] { ApplyFilters(); });
    connect(date1_, &QDateEdit::dateChanged, this, [this] { ApplyFilters(); });
    connect(date2_, &QDateEdit::dateChanged, this, [this] { ApplyFilters(); });
    // Hides the two date editors unless "Выбрать период" is the selected period.
    updateDatePickers();

    model_ = new TRecordGridModel(page);
    grid_ = new TDBCtrlGrid(ArchiveRecordLook(), page);
    grid_->setObjectName(QStringLiteral("ArchiveGrid"));
    grid_->setAccessibleName(QStringLiteral("Архивы звонков"));
    grid_->SetMinColumnWidth(600);
    grid_->SetModel(model_);
    // Sends the grid's key presses through eventFilter, so that typing digits builds the number
    // search.
    grid_->installEventFilter(this);
    connect(grid_, &TDBCtrlGrid::MouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers, const QPoint& pos, int row) {
                showPopup(button, pos, row);
            });
    connect(grid_, &TDBCtrlGrid::DeleteRequested, this, &TArchives::DeleteCurrent);
    grid_->SetDeleteAllowed(true);
    column->addWidget(grid_, 1);
    return page;
}

void TArchives::buildActions() {
    // One action per command: the toolbar, the menu "Архивы" and the grid's popup share it.
    const auto command = [this](const QString& caption, const QString& hint,
                                const QString& shortCaption, const char* name) {
        auto* action = new QAction(caption, this);
        action->setObjectName(QLatin1String(name));
        // The tool tip and status tip come from shortHint applied to the hint text, trimmed. The
        // hints passed below all end with "|".
        action->setToolTip(shortHint(hint).trimmed());
        action->setStatusTip(action->toolTip());
        action->setIconText(shortCaption);
        return action;
    };
    newContactAction_ = command(QStringLiteral("Создать новый контакт в записной"),
                                QStringLiteral("Создать новый контакт в записной книжке по номеру "
                                               "текущей записи архива|"),
                                QStringLiteral("В книжку"), "ArchiveNewContact");
    connect(newContactAction_, &QAction::triggered, this, &TArchives::NewContactFromCurrent);
    copyAction_ = command(QStringLiteral("Копировать номер в буфер"),
                          QStringLiteral("Копировать номер текущей записи в буфер обмена|"),
                          QStringLiteral("Копировать"), "ArchiveCopyNumber");
    connect(copyAction_, &QAction::triggered, this, &TArchives::CopyCurrentNumber);
    deleteAction_ = command(QStringLiteral("Удалить текущую запись"),
                            QStringLiteral("Удалить текущую запись архива|"),
                            QStringLiteral("Удалить"), "ArchiveDelete");
    connect(deleteAction_, &QAction::triggered, this, &TArchives::DeleteCurrent);
    dialAction_ = command(
        QStringLiteral("Набрать номер в линию"),
        QStringLiteral(" Набрать номер текущей записи архива через связь с телефоном в линию|"),
        QStringLiteral("Набрать"), "ArchiveDial");
    // Stays disabled until LinkStateChanged reports a connection. BuildPopupMenu also re-evaluates
    // it on every popup.
    dialAction_->setEnabled(false);
    connect(dialAction_, &QAction::triggered, this, &TArchives::DialCurrent);
    refreshAction_ = command(QStringLiteral("Обновить соответствия"),
                             QStringLiteral("Обновить соответствия в архиве по записной книжке "
                                            "(последние 100 записей; с Ctrl - весь архив)|"),
                             QStringLiteral("Обновить"), "RefreshMatching");
    // The toolbar button and the "последние 100" menu entry both rematch the last hundred records,
    // or the whole archive when Ctrl is held at the moment of the click.
    connect(refreshAction_, &QAction::triggered, this, [this] {
        RefreshLastHundred(QApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
    });
    infoAction_ = command(QStringLiteral("Статистика"),
                          QStringLiteral("Статистика по длительности разговоров за выбранный "
                                         "период|"),
                          QStringLiteral("Статистика"), "Statistics");
    connect(infoAction_, &QAction::triggered, this, &TArchives::ShowStatistics);

    menu_ = new QMenu(QStringLiteral("Архивы"));
    menu_->setObjectName(QStringLiteral("ArchivesMenu"));
    menu_->addAction(dialAction_);
    menu_->addAction(copyAction_);
    menu_->addAction(newContactAction_);
    menu_->addAction(deleteAction_);
    menu_->addSeparator();
    lastHundredAction_ = menu_->addAction(QStringLiteral("Обновить последние 100 записей"));
    connect(lastHundredAction_, &QAction::triggered, this, [this] {
        RefreshLastHundred(QApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
    });
    wholeArchiveAction_ = menu_->addAction(QStringLiteral("Обновить весь архив"));
    // Bound 0 is the whole archive; RefreshLastHundred uses the same value for its Ctrl case.
    connect(wholeArchiveAction_, &QAction::triggered, this, [this] { RefreshMatching(0); });
    menu_->addSeparator();
    menu_->addAction(infoAction_);
    csvAction_ = menu_->addAction(QStringLiteral("Сохранить архив в файл CSV..."));
    connect(csvAction_, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            ScrollBox(), QStringLiteral("Сохранить архив звонков"), QStringLiteral("archive.csv"),
            QStringLiteral("CSV (*.csv)"));
        if (path.isEmpty())
            return;
        QString error;
        if (!SaveCsv(path, &error))
            ShowError(error);
    });
    // Creating a contact needs the contact card service. Without it the action stays disabled
    // everywhere it appears.
    newContactAction_->setEnabled(bool(services_.openContactCard));
}

QList<QAction*> TArchives::ToolbarActions() const {
    return {newContactAction_, copyAction_, deleteAction_,
            refreshAction_,    dialAction_, infoAction_};
}

// Dialling needs the link.
void TArchives::LinkStateChanged(bool connected) {
    dialAction_->setEnabled(connected);
}

// In phone mode the archive is the panel's tools window: it closes once the call is made.
void TArchives::closeToolsWindow() {
    // In tool mode the archive is not inside a dialog, so nothing is closed. Otherwise only an
    // enclosing QDialog is rejected; in the main window the cast yields null and nothing happens.
    if (startState_ && startState_->toolMode)
        return;
    if (auto* window = qobject_cast<QDialog*>(ScrollBox()->window()))
        window->reject();
}

QList<QMenu*> TArchives::ToolMenus() const {
    return {menu_};
}

void TArchives::Entering() {
    grid_->setFocus();
}

void TArchives::Leaving() {
    // Leaving the tab counts as having seen the new calls, unless the tray still calls for
    // attention or the phone panel shows them (its archive windows clear them as they close).
    if (form_ && (form_->NewCallsWaiting() || form_->PhonePanel()))
        return;
    // The grid is requeried only when a new-call mark was actually set, so leaving the tab with
    // nothing new costs no query.
    ArchiveState& state = *services_.state;
    if (state.firstNewIncoming != -1 || state.firstNewOutgoing != -1 || state.incomingNew ||
        state.outgoingNew) {
        clearMarks(state, true, true, link_);
        Reopen();
    }
}

void TArchives::DayChanged() {
    ApplyFilters();
}

void TArchives::updateDatePickers() {
    const bool chosen = periodFilter_->currentIndex() == 3;
    date1_->setVisible(chosen);
    date2_->setVisible(chosen);
}

void TArchives::ApplyFilters() {
    filter_.filterType = typeFilter_->currentIndex();
    filter_.dateFilter = periodFilter_->currentIndex();
    // Both dates are reset first, so that switching away from a chosen period does not leave its
    // dates in the filter.
    filter_.date1 = QDate();
    filter_.date2 = QDate();
    if (filter_.dateFilter == 0 || filter_.dateFilter == 1) {
        filter_.date1 = QDate::currentDate();
    } else if (filter_.dateFilter == 3) {
        filter_.date1 = date1_->date();
        filter_.date2 = date2_->date();
    }
    // Only today, month and all dates are stored. A chosen period is not remembered, and the next
    // start opens on the last stored one.
    if (ini_ && filter_.dateFilter <= 2)
        writeArchivePeriodFilter(*ini_, filter_.dateFilter);
    updateDatePickers();
    Reopen();
}

void TArchives::ApplySearch() {
    const QString text = search_->text();
    // Skips a requery when the box is empty and the search is already the match-all "%", for
    // example when the box is cleared twice.
    if (text.isEmpty() && filter_.search == QLatin1String("%"))
        return;
    const QString pattern = NumberFilter(text);
    grid_->SetSelect(0, pattern);
    // The pattern is wrapped in LIKE wildcards without doubling the trailing one. If NumberFilter
    // gives 495, the search becomes %495%; if it gives an empty pattern, the search is just %.
    QString search = QLatin1Char('%') + pattern;
    if (!search.endsWith(QLatin1Char('%')))
        search += QLatin1Char('%');
    filter_.search = search;
    Reopen();
}

void TArchives::Reopen() {
    // The current key and row are captured before the result is replaced, because replacing the
    // result resets the grid's position.
    const qint64 key = grid_->CurrentKey();
    const int row = grid_->CurrentRow();
    TDataModule1* db = tables();
    if (!db) {
        model_->SetResult(LiveResult());
        updateCount();
        return;
    }
    model_->SetResult(db->ArchiveTableQuery(filter_));
    if (model_->Result().Error())
        ShowError(model_->Result().Error().message);
    const int count = model_->rowCount();
    if (count > 0) {
        // The previous record is found again by key. If it was filtered out, the old row index is
        // clamped instead: row 12 with 5 rows becomes 4, and row -1 becomes 0.
        int at = key >= 0 ? model_->Locate(key) : -1;
        if (at < 0)
            at = std::clamp(row, 0, count - 1);
        grid_->SetCurrentRow(at);
    }
    updateCount();
}

void TArchives::updateCount() {
    count_->setText(QStringLiteral("Всего записей: ") + QString::number(model_->rowCount()));
}

void TArchives::ShowError(const QString& text) {
    lastError_ = text;
    // Every error also goes to stderr. The message box is skipped on the offscreen platform, where
    // a modal dialog would block with no one to close it.
    std::fprintf(stderr, "zel: %s\n", text.toLocal8Bit().constData());
    if (form_)
        form_->ShowError(text);
    else if (QApplication::platformName() != QLatin1String("offscreen"))
        QMessageBox::warning(ScrollBox(), QStringLiteral(" Ошибка"), text);
}

void TArchives::RefreshMatching(qint64 bound) {
    TDataModule1* db = tables();
    if (!db)
        return;
    // The wait cursor is restored before any error is shown. The grid is requeried even after a
    // failure, so that whatever matching did succeed becomes visible.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const DbError error = MatchCallers(*db, bound);
    QApplication::restoreOverrideCursor();
    if (error)
        ShowError(QStringLiteral("Не удалось обновить соответствия в архиве: ") + error.message);
    Reopen();
}

void TArchives::RefreshLastHundred(bool wholeArchive) {
    TDataModule1* db = tables();
    if (!db)
        return;
    DbError error;
    // A failure to find the last-hundred bound stops here, before any matching runs.
    const qint64 bound = wholeArchive ? 0 : LastHundredBound(*db, &error);
    if (error) {
        ShowError(error.message);
        return;
    }
    RefreshMatching(bound);
}

Record TArchives::currentRecord() const {
    const int row = grid_->CurrentRow();
    return row >= 0 ? model_->RecordAt(row) : Record();
}

QString TArchives::currentNumber() const {
    return fullNumber(currentRecord());
}

void TArchives::DialCurrent() {
    const QString number = currentNumber();
    if (!link_ || !link_->connected.load() || number.trimmed().isEmpty())
        return;
    const HomeArea home = startState_ ? startState_->home : HomeArea();
    // The splitter closure copies the home area and the directory's shared pointer, so it does not
    // depend on this tab staying alive while the link dials. Without a directory, the whole text
    // becomes the local part.
    link::DialSettings settings{home.countryCode, home.cityCode, home.international,
                                home.longDistance};
    std::shared_ptr<const TCodeDirectory> codes = services_.codes;
    link::DialNumber(
        *link_, number, link::kNameArchives, settings, [home, codes](const QString& text) {
            if (!codes)
                return link::NumberParts{QString(), QString(), text, QString()};
            const SplitResult parts = SplitNumberWithExtension(text, true, home, *codes);
            return link::NumberParts{parts.country, parts.city, parts.local, parts.extension};
        });
    closeToolsWindow();
}

void TArchives::PlayCurrentMessage() {
    const Record record = currentRecord();
    // Only records of CalculatedType 3 carry a message number in Auto.
    if (record.value(QStringLiteral("CalculatedType")).toInt() != 3)
        return;
    const int message = record.value(QStringLiteral("Auto")).toInt();
    // The local player gets Auto less 10. If it does not play, the phone itself is asked to play,
    // with the Auto value as a one-byte payload, but only when it reports an answering machine.
    if (services_.playMessage && services_.playMessage(message - 10)) {
        closeToolsWindow();
        return;
    }
    if (link_ && link_->connected.load() && link_->answeringMachine.load())
        link_->AppendCommand(link::CommandRecord{link::kNamePhonePanel, link::kPlayMessage,
                                                 QByteArray(1, char(message)), -1, 0});
}

void TArchives::CopyCurrentNumber() {
    if (grid_->CurrentRow() < 0)
        return;
    QApplication::clipboard()->setText(currentNumber());
}

void TArchives::NewContactFromCurrent() {
    if (!services_.openContactCard || grid_->CurrentRow() < 0)
        return;
    const Record record = currentRecord();
    // The new contact gets the city code and the number without the country part, unlike the
    // copied and dialled number.
    const QString number = record.value(QStringLiteral("Code")).toString() +
                           record.value(QStringLiteral("Phone")).toString();
    if (services_.openContactCard(ScrollBox(), 0, number))
        RefreshMatching(grid_->CurrentKey() < 0 ? 0 : grid_->CurrentKey());
}

void TArchives::EditCandidate(int n) {
    if (!services_.openContactCard || n < 1 || n > 5)
        return;
    // Candidate n reads field User<n>, the contact id paired with the Имя<n> name that
    // BuildPopupMenu lists. Ids of zero or below mean no contact.
    const qint64 contact = currentRecord().value(QStringLiteral("User%1").arg(n)).toLongLong();
    if (contact <= 0)
        return;
    if (services_.openContactCard(ScrollBox(), contact, QString()))
        RefreshMatching(grid_->CurrentKey() < 0 ? 0 : grid_->CurrentKey());
}

void TArchives::DeleteCurrent() {
    TDataModule1* db = tables();
    const qint64 key = grid_->CurrentKey();
    if (!db || key < 0)
        return;
    const int row = grid_->CurrentRow();
    if (const DbError error = db->Delete(Table::Archives, key)) {
        ShowError(QStringLiteral("Не удалось удалить запись архива: ") + error.message);
        return;
    }
    // The result is requeried directly instead of through Reopen, because the deleted key cannot
    // be found again. The same row index is kept and clamped: deleting row 9 of 10 leaves row 8
    // current.
    model_->SetResult(db->ArchiveTableQuery(filter_));
    const int count = model_->rowCount();
    if (count > 0)
        grid_->SetCurrentRow(std::min(row, count - 1));
    updateCount();
}

void TArchives::ShowStatistics() {
    TDataModule1* db = tables();
    if (!db)
        return;
    // The dialog gets a copy of the current filter, so its statistics cover exactly what the grid
    // shows.
    TCostDialog dialog(*db, filter_, startState_ ? startState_->home : HomeArea(), ini_,
                       ScrollBox());
    dialog.exec();
}

bool TArchives::SaveCsv(const QString& path, QString* error) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a cancelled
    // or failed export leaves an existing file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error =
                QStringLiteral("Не удается записать файл %1: %2").arg(path, file.errorString());
        return false;
    }
    QByteArray text = ArchiveCsvHeader().toUtf8() + "\r\n";
    const LiveResult& result = model_->Result();
    for (int row = 0; row < result.RecordCount(); ++row) {
        const Record record = result.RecordAt(row);
        // The error is checked after each RecordAt, so a failure while reading rows cancels the
        // export instead of writing a partial file.
        if (result.Error()) {
            file.cancelWriting();
            if (error)
                *error = result.Error().message;
            return false;
        }
        text += ArchiveCsvRow(record).toUtf8() + "\r\n";
        // The text is flushed to the file once it exceeds 1 << 20 bytes (1,048,576), which keeps
        // memory bounded for a large archive.
        if (text.size() > (1 << 20)) {
            file.write(text);
            text.clear();
        }
    }
    file.write(text);
    if (!file.commit()) {
        if (error)
            *error =
                QStringLiteral("Не удается записать файл %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

QMenu* TArchives::BuildPopupMenu() {
    // The popup is rebuilt on every right click, because its entries depend on the current record.
    // The previous popup is deleted first. With no current row, no menu is returned.
    delete popup_;
    if (grid_->CurrentRow() < 0)
        return nullptr;
    auto* menu = new QMenu(ScrollBox());
    popup_ = menu;
    const Record record = currentRecord();
    const bool connected = link_ && link_->connected.load();
    menu->addAction(dialAction_);
    dialAction_->setEnabled(connected);
    if (record.value(QStringLiteral("CalculatedType")).toInt() == 3) {
        QAction* play = menu->addAction(QStringLiteral("Прослушать сообщение автоответчика"), this,
                                        &TArchives::PlayCurrentMessage);
        // Playing is offered when a local player exists, or when the connected phone reports an
        // answering machine.
        play->setEnabled(services_.playMessage || (connected && link_->answeringMachine.load()));
    }
    menu->addAction(copyAction_);
    menu->addAction(newContactAction_);
    menu->addAction(deleteAction_);
    bool separated = false;
    for (int n = 1; n <= 5; ++n) {
        const QString name = record.value(QStringLiteral("Имя%1").arg(n)).toString();
        // Names that are blank or are placeholders get no entry. The separator is added only
        // before the first real candidate, so a record with no candidates gets none.
        if (IsBlank(name) || name == kUnknownNumber || name == kNoNumber)
            continue;
        if (!separated) {
            menu->addSeparator();
            separated = true;
        }
        QAction* contact = menu->addAction(name, this, [this, n] { EditCandidate(n); });
        contact->setObjectName(QStringLiteral("Контакт %1").arg(n));
        contact->setEnabled(bool(services_.openContactCard));
    }
    menu->addSeparator();
    menu->addAction(infoAction_);
    return menu;
}

void TArchives::showPopup(Qt::MouseButton button, const QPoint& pos, int row) {
    if (button != Qt::RightButton || row < 0)
        return;
    if (QMenu* menu = BuildPopupMenu())
        menu->popup(grid_->viewport()->mapToGlobal(pos));
}

bool TArchives::eventFilter(QObject* watched, QEvent* event) {
    // Keys typed into the grid feed the search box.
    if (watched == grid_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Only digits without modifiers are taken. Keypad digits carry Qt's KeypadModifier and go
        // on to the grid. Setting the text emits textChanged, which runs ApplySearch.
        if (text.size() == 1 && text[0].isDigit() && key->modifiers() == Qt::NoModifier) {
            search_->setText(search_->text() + text);
            return true;
        }
        if (key->key() == Qt::Key_Backspace) {
            QString current = search_->text();
            current.chop(1);
            search_->setText(current);
            return true;
        }
        // Escape is taken only while there is search text to clear; otherwise it passes on to the
        // grid and the tab.
        if (key->key() == Qt::Key_Escape && !search_->text().isEmpty()) {
            search_->clear();
            return true;
        }
    }
    return TMyTabControl::eventFilter(watched, event);
}

// ---- the reply handler

TArchiveReplyHandler::TArchiveReplyHandler(ArchiveServices services, StartState* state,
                                           TMainForm* form)
    : services_(std::move(services)), state_(state), form_(form) {
    // The same fallback as the tab's constructor. A handler built without shared state keeps marks
    // that no tab sees.
    if (!services_.state)
        services_.state = std::make_shared<ArchiveState>();
}

TArchives* TArchiveReplyHandler::openTab() const {
    if (!form_)
        return nullptr;
    // Null when there is no form or the archive tab is not open. Storing still happens in that
    // case; only the refresh is skipped.
    return qobject_cast<TArchives*>(form_->ToolTabs().Tool(kToolArchives));
}

void TArchiveReplyHandler::CommandReply(const QByteArray& buffer) {
    if (buffer.isEmpty())
        return;
    ArchiveState& archive = *services_.state;
    TDataModule1* db = services_.tables ? services_.tables() : nullptr;
    // Without a code directory the records are split against an empty directory, built once from
    // no bytes and kept for every later call.
    static const std::unique_ptr<TCodeDirectory> kNoDirectory = TCodeDirectory::fromBytes({});
    const TCodeDirectory& directory = services_.codes ? *services_.codes : *kNoDirectory;
    const HomeArea home = state_ ? state_->home : HomeArea();
    const QString lostCalls =
        QStringLiteral("Записи архива звонков, полученные от телефона, не сохранены: ");
    if (!db) {
        // Without a database the calls of the buffer cannot be kept: say so.
        bool calls = false;
        // Steps over records of the form tag byte, length byte, then length bytes. For bytes
        // 25,2,a,b,7,0 it reads tag 25 at 0 and tag 7 at 4, then stops at 6. A trailing lone byte
        // is not read.
        for (qsizetype pos = 0; pos + 1 < buffer.size(); pos += 2 + quint8(buffer[pos + 1]))
            calls = calls || quint8(buffer[pos]) == 25;
        if (calls) {
            const QString text = lostCalls + QStringLiteral("база данных не открыта");
            std::fprintf(stderr, "zel: %s\n", text.toLocal8Bit().constData());
            if (form_)
                form_->ShowError(text);
        }
        return;
    }
    const ArchiveStoreResult result =
        StoreArchiveBuffer(*db, archive, buffer, home, directory, today());
    if (result.error) {
        const QString text = lostCalls + result.error.message;
        std::fprintf(stderr, "zel: %s\n", text.toLocal8Bit().constData());
        if (form_)
            form_->ShowError(text);
        return;
    }
    // Nothing stored and no messages means nothing to show. Messages alone refresh the tab but set
    // no new-call marks.
    if (result.stored == 0 && result.messages == 0)
        return;
    if (TArchives* tab = openTab())
        tab->Reopen();
    if (result.stored == 0)
        return;
    const bool hidden = state_ && state_->startHidden;
    // Only a hidden start raises the waiting flag. This happens when every new call counts, or
    // when the last stored call has type 2.
    if (form_ && hidden && (!archive.LostCallsOnly() || result.lastType == 2))
        form_->SetNewCallsWaiting(true);
    if (form_ && form_->PhonePanel())
        form_->PhonePanel()->SetNewCallMarks(archive.incomingNew, archive.outgoingNew);
}

void InstallArchives(TMainForm& form, const ArchiveServices& services) {
    // Without shared state none of the wiring is made.
    std::shared_ptr<ArchiveState> state = services.state;
    if (!state)
        return;
    // Every closure holds a QPointer to the form, so after the form is gone the signal handlers do
    // nothing instead of touching it.
    QPointer<TMainForm> window = &form;
    auto refresh = [window] {
        if (!window)
            return;
        if (auto* tab = qobject_cast<TArchives*>(window->ToolTabs().Tool(kToolArchives)))
            tab->Reopen();
    };
    // Every clearing tells the panel, stops the tray's flashing and refreshes the grid.
    auto clear = [window, state, refresh](bool incoming, bool outgoing) {
        clearMarks(*state, incoming, outgoing, window ? window->Link() : nullptr);
        if (window) {
            window->SetNewCallsWaiting(false);
            if (PhonePanelHost* panel = window->PhonePanel())
                panel->SetNewCallMarks(state->incomingNew, state->outgoingNew);
        }
        refresh();
    };
    QObject::connect(&form, &TMainForm::newCallMarksClearRequested, &form, clear);
    QObject::connect(&form, &TMainForm::archiveSelectionClearRequested, &form,
                     [clear] { clear(true, true); });
    // The phone's FL_DOT went clear: the phone's user saw the new calls.
    QObject::connect(&form.LinkBridge(), &TLinkBridge::incomingCallMarksClearRequested, &form,
                     [state, clear] {
                         if (state->incomingNew || state->firstNewIncoming != -1)
                             clear(true, false);
                     });
    // The bridge pulls the current incoming and outgoing marks from the shared state whenever it
    // needs them.
    form.LinkBridge().SetNewCallMarksSource(
        [state] { return std::pair<bool, bool>(state->incomingNew, state->outgoingNew); });
    QObject::connect(&form.LinkBridge(), &TLinkBridge::answeringMachineListClearRequested, &form,
                     [state] { state->messages.clear(); });
    // The tray's archive command (the window opens the tab first): the missed calls while only
    // they count as new, else every call.
    if (auto* tray = form.findChild<TTrayControl*>()) {
        // Index 3 selects "Пропущенные" and 0 selects "Все". Setting the index runs the tab's
        // ApplyFilters through its combo connection.
        QObject::connect(tray->ArchiveCommand(), &QAction::triggered, &form, [window] {
            if (!window)
                return;
            if (auto* tab = qobject_cast<TArchives*>(window->ToolTabs().Tool(kToolArchives)))
                tab->TypeFilter()->setCurrentIndex(window->State().lostCallsIsNew ? 3 : 0);
        });
    }
}

} // namespace telmira::contacts
