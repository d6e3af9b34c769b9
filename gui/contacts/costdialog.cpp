/*
 * Builds the call time and cost dialog: two result groups, a tariff settings group and a stacked
 * bar chart, all placed by fixed coordinates. The constructor reads the stored tariff from the
 * settings file when one is given, summarises the archive view once to build the chart, then calls
 * Compute, which summarises it again with the current tariff and fills the labels. Each tariff
 * field commits on editingFinished through fieldDone. fieldDone normalises the text, updates
 * stored_, recomputes and writes only that key back. done commits fields still marked modified, so
 * a value typed without leaving its field is kept when the dialog closes.
 */
#include "gui/contacts/costdialog.h"
#include "gui/frame/helpbrowser.h"

#include "contacts/datamodule.h"
#include "frame/settings.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>

#include <cmath>

namespace telmira::contacts {
namespace {

// Width of each left-hand group; the chart starts to its right, and the close button is centred
// under it.
constexpr int kGroupWidth = 310;

// Falls back to a comma when the locale reports an empty separator, so at(0) is never called on an
// empty string.
QChar decimalPoint() {
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QLatin1Char(',') : point.at(0);
}
// Chart width; the dialog is 310 + 440 + 30 = 780 pixels wide.
constexpr int kChartWidth = 440;

// Every tariff edit is 22 pixels high at a fixed place and carries an accessible name, because its
// visible caption is a separate label.
QLineEdit* field(QWidget* parent, const QString& accessible, int x, int y, int width) {
    auto* edit = new QLineEdit(parent);
    edit->setAccessibleName(accessible);
    edit->setGeometry(x, y, width, 22);
    // Typing "." gives the decimal comma.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        // textEdited comes only from user typing, so the setText below does not call this lambda
        // again.
        if (!text.contains(QLatin1Char('.')))
            return;
        // A dot is swapped for a comma of the same length, so the saved cursor stays valid;
        // setText alone would move it to the end. Typing "1." with the cursor at 2 gives "1," with
        // the cursor still at 2.
        const int cursor = edit->cursorPosition();
        QString fixed = text;
        fixed.replace(QLatin1Char('.'), QLatin1Char(','));
        edit->setText(fixed);
        edit->setCursorPosition(cursor);
    });
    return edit;
}

} // namespace

TCostDialog::TCostDialog(TDataModule1& db, const ArchiveFilter& filter, const HomeArea& origin,
                         SettingsFile* ini, QWidget* parent)
    : QDialog(parent), db_(db), filter_(filter), origin_(origin), ini_(ini) {
    setWindowTitle(QStringLiteral("Время и стоимость разговоров"));
    installHelpKey(this, QStringLiteral("CallCost"));
    if (ini_)
        stored_ = readCallTariff(*ini_);
    // filterType 0 shows both groups, 1 shows only outgoing, and any other value shows only
    // incoming.
    const bool showOutgoing = filter_.filterType == 0 || filter_.filterType == 1;
    const bool showIncoming = filter_.filterType != 1;
    const bool both = showOutgoing && showIncoming;

    outgoing_ = buildOutgoing();
    incoming_ = buildIncoming();
    QGroupBox* settings = buildSettings();
    outgoing_->setVisible(showOutgoing);
    incoming_->setVisible(showIncoming);
    outgoing_->move(10, 10);
    // Incoming sits under outgoing only when that group is shown; otherwise it takes the top slot.
    incoming_->move(10, showOutgoing ? 98 : 10);
    // The settings group follows one or two result groups, at y 189 or 98.
    settings->move(10, both ? 189 : 98);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    // The button is 90 wide and centred under the groups: 10 + 155 − 45 = 120.
    close->setGeometry(10 + kGroupWidth / 2 - 45, both ? 368 : 280, 90, 26);
    // Neither default nor auto-default, so Enter in a tariff field does not press Close.
    close->setDefault(false);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    const int height = both ? 446 : 352;

    QApplication::setOverrideCursor(Qt::BusyCursor);
    // This summary only feeds the chart, which is never rebuilt; Compute below runs its own
    // summary for the labels.
    const ArchiveViewSummary summary = SummariseArchiveView(db_, filter_, tariff(), origin_);
    QApplication::restoreOverrideCursor();
    QWidget* chart = buildChart(summary);
    chart->setGeometry(kGroupWidth + 20, 10, kChartWidth, height - 20);
    setFixedSize(kGroupWidth + kChartWidth + 30, height);
    Compute();
}

// disconnect(this) drops every connection from a field to this dialog, including the
// editingFinished lambdas that call fieldDone.
TCostDialog::~TCostDialog() {
    // The fields lose the focus while they go: nothing is left to take their text.
    for (QLineEdit* edit : {price_, valute_, freeMinutes_, step_})
        edit->disconnect(this);
}

void TCostDialog::done(int result) {
    // The Round radio choice is absent because it is written as soon as it is toggled.
    const std::pair<QLineEdit*, CallTariffKey> fields[] = {
        {price_, CallTariffKey::Price},
        {valute_, CallTariffKey::Valute},
        {freeMinutes_, CallTariffKey::FreeMinutes},
        {step_, CallTariffKey::RoundAmount}};
    // fieldDone clears the modified flag, so a field already committed by editingFinished is not
    // written a second time here.
    for (const auto& [edit, key] : fields)
        if (edit->isModified())
            fieldDone(edit, key);
    QDialog::done(result);
}

QGroupBox* TCostDialog::buildOutgoing() {
    auto* group = new QGroupBox(QStringLiteral(" Исходящие местные звонки "), this);
    group->resize(kGroupWidth, 80);
    outgoingTime_ = new QLabel(group);
    outgoingTime_->setGeometry(12, 24, kGroupWidth - 20, 20);
    cost_ = new QLabel(group);
    cost_->setGeometry(12, 48, kGroupWidth - 20, 20);
    return group;
}

QGroupBox* TCostDialog::buildIncoming() {
    auto* group = new QGroupBox(QStringLiteral(" Входящие звонки "), this);
    group->resize(kGroupWidth, 80);
    incomingTime_ = new QLabel(group);
    incomingTime_->setGeometry(12, 24, kGroupWidth - 20, 20);
    return group;
}

QGroupBox* TCostDialog::buildSettings() {
    auto* group = new QGroupBox(QStringLiteral(" Настройки / тарифы "), this);
    group->resize(kGroupWidth, 170);
    // Each caption is placed at x 12 and 200 wide; its edit sits to the right at x 215.
    auto label = [group](const QString& text, int y) {
        auto* l = new QLabel(text, group);
        l->setGeometry(12, y, 200, 22);
    };
    label(QStringLiteral("Стоимость минуты исходящих:"), 22);
    price_ = field(group, QStringLiteral("Стоимость минуты исходящих:"), 215, 22, 80);
    label(QStringLiteral("Единицы измерения:"), 48);
    valute_ = field(group, QStringLiteral("Единицы измерения:"), 215, 48, 80);
    label(QStringLiteral("Количество бесплатных минут:"), 74);
    freeMinutes_ = field(group, QStringLiteral("Количество бесплатных минут:"), 215, 74, 80);
    round_ = new QRadioButton(QStringLiteral("Подсчитывать с точностью до"), group);
    round_->setGeometry(12, 102, 212, 22);
    step_ = field(group, QStringLiteral("секунд"), 226, 102, 32);
    auto* seconds = new QLabel(QStringLiteral("секунд"), group);
    seconds->setGeometry(262, 102, 46, 22);
    exact_ = new QRadioButton(QStringLiteral("Подсчитывать с точностью до 1 секунды"), group);
    exact_->setGeometry(12, 130, 290, 22);

    price_->setText(stored_.price);
    valute_->setText(stored_.valute);
    freeMinutes_->setText(stored_.freeMinutes);
    step_->setText(stored_.roundAmount);
    (stored_.round ? round_ : exact_)->setChecked(true);

    // editingFinished fires on Enter or when focus leaves, and each field then commits only its
    // own key.
    connect(price_, &QLineEdit::editingFinished, this,
            [this] { fieldDone(price_, CallTariffKey::Price); });
    connect(valute_, &QLineEdit::editingFinished, this,
            [this] { fieldDone(valute_, CallTariffKey::Valute); });
    connect(freeMinutes_, &QLineEdit::editingFinished, this,
            [this] { fieldDone(freeMinutes_, CallTariffKey::FreeMinutes); });
    connect(step_, &QLineEdit::editingFinished, this,
            [this] { fieldDone(step_, CallTariffKey::RoundAmount); });
    // Only round_ is connected: the two radio buttons share a parent and are auto-exclusive, so
    // checking exact_ emits round_'s toggled(false).
    connect(round_, &QRadioButton::toggled, this, [this](bool on) {
        stored_.round = on;
        Compute();
        if (ini_)
            writeCallTariff(*ini_, stored_, CallTariffKey::Round);
    });
    return group;
}

QWidget* TCostDialog::buildChart(const ArchiveViewSummary& summary) {
    auto* outgoing = new QBarSet(QStringLiteral("Исходящие"));
    auto* incoming = new QBarSet(QStringLiteral("Входящие"));
    auto* missed = new QBarSet(QStringLiteral("Пропущенные (шт.)"));
    QStringList categories;
    // More than 62 days between the first and last day gives monthly bars: 1 January to 15 March
    // is 73 days, so the chart shows months.
    const bool byMonth = !summary.perDay.empty() &&
                         summary.perDay.begin()->first.daysTo(summary.perDay.rbegin()->first) > 62;
    std::map<QDate, std::array<qint64, 3>> bars;
    for (const auto& [day, values] : summary.perDay) {
        // In monthly mode every day is summed into the first day of its month, and the std::map
        // keeps the bars in date order.
        const QDate key = byMonth ? QDate(day.year(), day.month(), 1) : day;
        for (size_t i = 0; i < 3; ++i)
            bars[key][i] += values[i];
    }
    for (const auto& [day, values] : bars) {
        categories << day.toString(byMonth ? QStringLiteral("MM.yyyy") : QStringLiteral("dd.MM"));
        *outgoing << double(values[0]) / 60.0;
        *incoming << double(values[1]) / 60.0;
        *missed << double(values[2]);
    }
    // One bar per category; 0 when the summary has no days.
    chartBars_ = int(categories.size());
    auto* series = new QStackedBarSeries;
    series->append(outgoing);
    series->append(incoming);
    series->append(missed);
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->setTitle(byMonth ? QStringLiteral("Минуты разговоров по месяцам")
                            : QStringLiteral("Минуты разговоров по дням"));
    auto* axisX = new QBarCategoryAxis;
    axisX->append(categories);
    chart->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisX);
    auto* axisY = new QValueAxis;
    // Whole numbers on the value axis.
    axisY->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisY);
    chart->legend()->setAlignment(Qt::AlignBottom);
    // The view is parented to the dialog; the chart, series and axes are handed to it by the calls
    // above.
    auto* view = new QChartView(chart, this);
    view->setObjectName(QStringLiteral("CallChart"));
    view->setAccessibleName(chart->title());
    view->setRenderHint(QPainter::Antialiasing);
    return view;
}

// Builds the tariff from the stored texts, not from the edits, so it changes only when fieldDone
// or the radio choice updates stored_.
Tariff TCostDialog::tariff() const {
    Tariff t;
    t.round = stored_.round;
    t.roundAmount = ParseWhole(stored_.roundAmount);
    t.price = ParsePrice(stored_.price);
    t.freeMinutes = ParseWhole(stored_.freeMinutes);
    t.valute = stored_.valute;
    return t;
}

void TCostDialog::fieldDone(QLineEdit* edit, CallTariffKey key) {
    // Read before setText, which clears the flag.
    const bool modified = edit->isModified();
    QString text = edit->text();
    switch (key) {
    case CallTariffKey::Price:
        // Rounded to two decimals before formatting: a price parsed as 1.237 becomes round(123.7)
        // / 100 = 1.24.
        text = CostText(std::round(ParsePrice(text) * 100.0) / 100.0, decimalPoint());
        stored_.price = text;
        break;
    case CallTariffKey::FreeMinutes:
        text = QString::number(ParseWhole(text));
        stored_.freeMinutes = text;
        break;
    case CallTariffKey::RoundAmount:
        text = QString::number(ParseWhole(text));
        stored_.roundAmount = text;
        break;
    case CallTariffKey::Valute:
        stored_.valute = text;
        break;
    case CallTariffKey::Round:
        break;
    }
    // The recompute runs even for an unchanged field. The text is rewritten, selected and saved
    // only when the user changed it.
    Compute();
    if (!modified)
        return;
    // The edit shows the normalised value, for example a whole number of free minutes.
    edit->setText(text);
    edit->setModified(false);
    edit->selectAll();
    if (ini_)
        writeCallTariff(*ini_, stored_, key);
}

void TCostDialog::Compute() {
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const Tariff t = tariff();
    const ArchiveViewSummary summary = SummariseArchiveView(db_, filter_, t, origin_);
    QApplication::restoreOverrideCursor();
    // On error the message takes the outgoing line and the other labels keep their previous text.
    if (summary.error) {
        outgoingTime_->setText(summary.error.message);
        return;
    }
    outgoingTime_->setText(TalkTimeText(summary.totals.outgoingLocal));
    incomingTime_->setText(TalkTimeText(summary.totals.incoming));
    // The cost uses only the local outgoing talk time with the price and free minutes. Rounding
    // reaches it through the tariff passed to SummariseArchiveView.
    cost_->setText(
        QStringLiteral("Стоимость разговоров: ") +
        CostText(CallCost(summary.totals.outgoingLocal, t.price, t.freeMinutes), decimalPoint()) +
        QLatin1Char(' ') + t.valute);
}

} // namespace telmira::contacts
