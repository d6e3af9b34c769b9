/*
 * Builds the settings dialog with three pages: link (port and clock), windows and calls, and home
 * location. fill loads them from the start state, zel.ini's port setting, the running link and the
 * city-code directory. Choosing a country reloads the city list and prefixes; choosing or typing a
 * city asks ChooseOriginCity for the city text and local codes. accept runs check, which records a
 * message and the page to show. Only when check passes does apply copy every field into the state,
 * the running link and zel.ini.
 */
#include "gui/frame/settingsdialog.h"
#include "gui/frame/helpbrowser.h"

#include "contacts/codedirectory.h"
#include "frame/records.h"
#include "frame/settings.h"
#include "frame/startup.h"
#include "frame/zelsettings.h"
#include "link/commthread.h"
#include "link/portsetting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

namespace telmira {
namespace {

QRegularExpressionValidator* digits(QObject* parent) {
    // Up to 12 digits, and the empty text is allowed. The validator is parented to its field.
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,12}")),
                                           parent);
}

// "name (code)" with a name and a code of digits; blank text is the default place.
bool wellFormedPlace(const QString& text) {
    // A blank field is accepted as meaning the default place.
    if (text.trimmed().isEmpty())
        return true;
    const NameAndCode place = splitNameAndCode(text);
    static const QRegularExpression code(QStringLiteral("^[0-9]+$"));
    // Besides a non-empty name, the text must contain ')' and the split code must be all digits. A
    // code with a letter, or an empty code, fails.
    return !place.name.isEmpty() && text.contains(QLatin1Char(')')) &&
           code.match(place.code).hasMatch();
}

QString upperFirst(const QString& text) {
    // Trims and capitalises the first letter only; " москва (495)", for example, becomes "Москва
    // (495)".
    QString result = text.trimmed();
    if (!result.isEmpty())
        result[0] = result[0].toUpper();
    return result;
}

void selectOrType(QComboBox* box, const QString& text) {
    // An exact list entry is selected. Otherwise the text is typed into the edit field, so a home
    // place not in the list still shows.
    const int index = box->findText(text);
    if (index >= 0)
        box->setCurrentIndex(index);
    else
        box->setEditText(text);
}

} // namespace

TSettingsDialog::TSettingsDialog(SettingsFile& ini, StartState& state, link::TCommThread* link,
                                 const contacts::TCodeDirectory& codes, bool firstTabOnly,
                                 QWidget* parent)
    : QDialog(parent), ini_(ini), state_(state), link_(link), codes_(codes) {
    setWindowTitle(QStringLiteral("Настройки программы"));
    installHelpKey(this, QStringLiteral("Settings"));
    setObjectName(QStringLiteral("SettingsDialog"));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget;
    tabs_->addTab(linkPage(), QStringLiteral("Связь с телефоном"));
    tabs_->addTab(windowsPage(), QStringLiteral("Окна и звонки"));
    tabs_->addTab(originPage(), QStringLiteral("Местоположение"));
    if (firstTabOnly) {
        // Pages 1 and 2 are the windows and location pages, leaving only the link page.
        tabs_->setTabVisible(1, false);
        tabs_->setTabVisible(2, false);
    }
    layout->addWidget(tabs_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    // accepted goes to the overridden accept, which can keep the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &TSettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TSettingsDialog::reject);
    layout->addWidget(buttons);
    fill();
}

TSettingsDialog::~TSettingsDialog() = default;

QWidget* TSettingsDialog::linkPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    ports_ = new QComboBox;
    ports_->setMinimumWidth(220);
    form->addRow(QStringLiteral("Порт телефона:"), ports_);
    clock_ = new QCheckBox(QStringLiteral("Синхронизировать часы телефона"));
    form->addRow(clock_);
    return page;
}

QWidget* TSettingsDialog::windowsPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    popup_ = new QCheckBox(QStringLiteral("Открывать окно при звонке"));
    oldStyle_ = new QCheckBox(QStringLiteral("Всегда простое окно"));
    startInTray_ = new QCheckBox(QStringLiteral("Сворачивать в трей при запуске"));
    closeToTray_ = new QCheckBox(QStringLiteral("Сворачивать в трей вместо закрытия"));
    singleClick_ = new QCheckBox(QStringLiteral("Восстанавливать из трея по одинарному щелчку"));
    lostCalls_ = new QCheckBox(QStringLiteral("\"Новые звонки\" только пропущенные"));
    autoDial_ = new QCheckBox(QStringLiteral("Автоматически набирать введенный номер"));
    autoDialLengthLabel_ = new QLabel(QStringLiteral("после ввода цифр:"));
    autoDialLength_ = new QLineEdit;
    autoDialLength_->setValidator(digits(autoDialLength_));
    autoDialLength_->setMaximumWidth(60);
    // Each check box spans all three columns. The length label and field sit in columns 1 and 2 of
    // the next row, indented by column 0's minimum width, and the stretch row below pushes
    // everything up.
    int row = 0;
    for (QCheckBox* box :
         {popup_, oldStyle_, startInTray_, closeToTray_, singleClick_, lostCalls_, autoDial_})
        grid->addWidget(box, row++, 0, 1, 3);
    grid->addWidget(autoDialLengthLabel_, row, 1);
    grid->addWidget(autoDialLength_, row, 2);
    grid->setColumnMinimumWidth(0, 24);
    grid->setRowStretch(row + 1, 1);
    // The length field and its label follow the auto-dial box. fill sets their first state itself,
    // because setChecked emits toggled only when the value changes.
    connect(autoDial_, &QCheckBox::toggled, this, [this](bool on) {
        autoDialLength_->setEnabled(on);
        autoDialLengthLabel_->setEnabled(on);
    });
    return page;
}

QWidget* TSettingsDialog::originPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    country_ = new QComboBox;
    country_->setEditable(true);
    // NoInsert keeps typed text out of the list, so the list stays the directory's.
    country_->setInsertPolicy(QComboBox::NoInsert);
    country_->setMinimumWidth(260);
    city_ = new QComboBox;
    city_->setEditable(true);
    city_->setInsertPolicy(QComboBox::NoInsert);
    longDistance_ = new QLineEdit;
    longDistance_->setValidator(digits(longDistance_));
    international_ = new QLineEdit;
    international_->setValidator(digits(international_));
    localCodes_ = new QLineEdit;
    // Digits, commas and spaces, up to 200 characters.
    localCodes_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9, ]{0,200}")), localCodes_));
    form->addRow(QStringLiteral("Страна:"), country_);
    form->addRow(QStringLiteral("Город:"), city_);
    form->addRow(QStringLiteral("Код межгорода:"), longDistance_);
    form->addRow(QStringLiteral("Международный код:"), international_);
    form->addRow(QStringLiteral("Местные коды:"), localCodes_);
    // textActivated fires only on the user's choice, not on fill's programmatic selection, so
    // filling does not overwrite the stored prefixes.
    connect(country_, &QComboBox::textActivated, this, &TSettingsDialog::countryChosen);
    connect(city_, &QComboBox::textActivated, this, &TSettingsDialog::cityChosen);
    // A city typed by hand is also resolved when editing ends, not only one picked from the list.
    connect(city_->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { cityChosen(city_->currentText()); });
    return page;
}

void TSettingsDialog::fill() {
    // While a link runs, its live value is shown rather than the start state's.
    clock_->setChecked(link_ ? link_->link().clockSynchronize.load() : state_.clockSynchronize);
    const QString stored = readPortSetting(ini_);
    // The automatic entry comes first. If the stored text is not in the list, findText gives -1,
    // and max makes that the automatic entry.
    ports_->addItem(link::kAutomaticPortSetting);
    ports_->addItems(link::ListPorts(stored));
    ports_->setCurrentIndex(std::max(0, ports_->findText(stored)));

    popup_->setChecked(state_.showPopupWindow);
    oldStyle_->setChecked(state_.oldStylePopupWindow);
    startInTray_->setChecked(state_.minimizeToTrayAtStartup);
    closeToTray_->setChecked(state_.minimizeToTrayOnClose);
    singleClick_->setChecked(state_.singleClickRestore);
    lostCalls_->setChecked(state_.lostCallsIsNew);
    autoDial_->setChecked(state_.autoDial);
    autoDialLength_->setText(state_.autoDialLength);
    autoDialLength_->setEnabled(state_.autoDial);
    autoDialLengthLabel_->setEnabled(state_.autoDial);

    const HomeArea& home = state_.home;
    longDistance_->setText(home.longDistance);
    international_->setText(home.international);
    localCodes_->setText(home.localCodes);
    // The city list is that of the stored home country code.
    country_->addItems(codes_.CountryChoiceList(false).lines);
    selectOrType(country_, placeChoiceText(home.countryName, home.countryCode));
    city_->addItems(codes_.CityChoiceList(home.countryCode, false).lines);
    selectOrType(city_, placeChoiceText(home.cityName, home.cityCode));
}

void TSettingsDialog::countryChosen(const QString& text) {
    const NameAndCode country = splitNameAndCode(text);
    // The old city list, selection and text are dropped, so no city of the previous country stays
    // chosen.
    city_->clear();
    city_->addItems(codes_.CityChoiceList(country.code, false).lines);
    city_->setCurrentIndex(-1);
    city_->setEditText(QString());
    const std::optional<contacts::CountryRow> row = codes_.CountryByName(country.name);
    // A country name the directory does not know clears both prefixes. The local codes are left as
    // they are.
    longDistance_->setText(row ? row->longDistance : QString());
    international_->setText(row ? row->international : QString());
}

void TSettingsDialog::cityChosen(const QString& text) {
    const QString countryCode = splitNameAndCode(country_->currentText()).code;
    QStringList cities;
    // The cities shown now are passed along so ChooseOriginCity can give back an index into this
    // same list.
    for (int i = 0; i < city_->count(); ++i)
        cities << city_->itemText(i);
    const contacts::OriginCityChoice choice =
        contacts::ChooseOriginCity(codes_, countryCode, text, cities);
    // When the choice does not apply, the field and the local codes keep what the user typed.
    if (!choice.applies)
        return;
    // A negative list index means the city is set as text only.
    if (choice.listIndex >= 0)
        city_->setCurrentIndex(choice.listIndex);
    city_->setEditText(choice.text);
    localCodes_->setText(choice.localCodes);
}

bool TSettingsDialog::check() {
    problem_.clear();
    // The location page is the default, since most checks are about its fields. The first failing
    // check wins.
    problemPage_ = 2;
    if (!storableText(ports_->currentText())) {
        problem_ = unstorableFieldMessage(QStringLiteral("Порт телефона"));
        problemPage_ = 0;
    } else if (!storableText(country_->currentText()))
        problem_ = unstorableFieldMessage(QStringLiteral("Страна"));
    else if (!storableText(city_->currentText()))
        problem_ = unstorableFieldMessage(QStringLiteral("Город"));
    else if (!wellFormedPlace(country_->currentText()))
        problem_ = QStringLiteral("Укажите страну названием и кодом в скобках, например: "
                                  "Россия (7)");
    else if (!wellFormedPlace(city_->currentText()))
        problem_ = QStringLiteral("Укажите город названием и кодом в скобках, например: "
                                  "Москва (495)");
    else if (autoDial_->isChecked() && autoDialLength_->text().toInt() <= 0) {
        // toInt gives 0 for empty text, so an empty length fails as well while auto-dial is on.
        problem_ = QStringLiteral("Укажите, после скольких цифр начинать автоматический набор");
        problemPage_ = 1;
    }
    return problem_.isEmpty();
}

void TSettingsDialog::accept() {
    if (!check()) {
        // The page of the failing field comes forward before the warning.
        if (problemPage_ < tabs_->count())
            tabs_->setCurrentIndex(problemPage_);
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral(" Внимание"), problem_,
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open is non-modal and the box deletes itself on close. The early return leaves the
        // settings dialog open for correction.
        box->open();
        return;
    }
    // The settings are applied before QDialog::accept, so they are in place when the caller's exec
    // returns.
    apply();
    QDialog::accept();
}

void TSettingsDialog::apply() {
    const QString countryText = upperFirst(country_->currentText());
    const QString cityText = upperFirst(city_->currentText());
    // homeAreaFrom resolves the country and city against the directory's country list; its
    // prefixes are then replaced by the fields' values.
    HomeArea home = homeAreaFrom(countryText, cityText, longDistance_->text().trimmed(),
                                 international_->text().trimmed(), localCodes_->text().trimmed(),
                                 codes_.CountryList());
    // The prefixes are those of the fields, also for the default country.
    home.longDistance = longDistance_->text().trimmed();
    home.international = international_->text().trimmed();
    home.localCodes = localCodes_->text().trimmed();
    state_.home = home;
    state_.countryOrigin = countryText;
    state_.cityOrigin = cityText;

    const bool clock = clock_->isChecked();
    const QString port = ports_->currentText();
    // The stored zel.ini value is compared, not the state's, so the link gets a new port setting
    // only when the choice really differs.
    const QString storedPort = readPortSetting(ini_);
    state_.clockSynchronize = clock;
    if (link_) {
        // The clock setting takes effect on the running link at once.
        link_->link().clockSynchronize = clock;
        if (port != storedPort)
            link_->SetPortSetting(port);
    }
    // The state records the chosen port even when no link runs.
    state_.comPort = port;
    state_.showPopupWindow = popup_->isChecked();
    state_.oldStylePopupWindow = oldStyle_->isChecked();
    state_.minimizeToTrayAtStartup = startInTray_->isChecked();
    state_.minimizeToTrayOnClose = closeToTray_->isChecked();
    state_.singleClickRestore = singleClick_->isChecked();
    state_.autoDial = autoDial_->isChecked();
    state_.autoDialLength = autoDialLength_->text().trimmed();
    state_.lostCallsIsNew = lostCalls_->isChecked();

    // Both writes go to zel.ini last, after the state holds every new value.
    writeHomeArea(ini_, state_.countryOrigin, state_.cityOrigin, home);
    writeDialogSettings(ini_, state_);
}

} // namespace telmira
