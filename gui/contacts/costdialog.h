#pragma once

#include "contacts/callcost.h"
#include "contacts/queries.h"
#include "frame/startup.h"
#include "frame/zelsettings.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QPushButton;

// The dialog "Время и стоимость разговоров": the talk time of the calls the archive view shows,
// the cost of the local outgoing ones under the tariff of zel.ini, and a chart of the talk time
// per day (per month over longer periods).
namespace telmira {
class SettingsFile;
}

namespace telmira::contacts {

class TDataModule1;

class TCostDialog : public QDialog {
    Q_OBJECT
public:
    // `ini` (may be null) holds the tariff; the filter is the archive view's.
    TCostDialog(TDataModule1& db, const ArchiveFilter& filter, const HomeArea& origin,
                SettingsFile* ini, QWidget* parent = nullptr);
    ~TCostDialog() override;
    // Closing (the button or Esc) takes a field still being edited first.
    void done(int result) override;

    QLabel* OutgoingTimeLine() const { return outgoingTime_; }
    QLabel* CostLine() const { return cost_; }
    QLabel* IncomingTimeLine() const { return incomingTime_; }
    QGroupBox* OutgoingGroup() const { return outgoing_; }
    QGroupBox* IncomingGroup() const { return incoming_; }
    QLineEdit* PriceField() const { return price_; }
    QLineEdit* ValuteField() const { return valute_; }
    QLineEdit* FreeMinutesField() const { return freeMinutes_; }
    QLineEdit* StepField() const { return step_; }
    QRadioButton* RoundChoice() const { return round_; }
    QRadioButton* ExactChoice() const { return exact_; }
    // Bars of the chart (one per day or month).
    int ChartBars() const { return chartBars_; }

    // Recomputes the totals and the cost from the view and the fields.
    void Compute();

private:
    QGroupBox* buildOutgoing();
    QGroupBox* buildIncoming();
    QGroupBox* buildSettings();
    QWidget* buildChart(const ArchiveViewSummary& summary);
    void fieldDone(QLineEdit* field, CallTariffKey key);
    Tariff tariff() const;

    TDataModule1& db_;
    ArchiveFilter filter_;
    HomeArea origin_;
    SettingsFile* ini_;
    CallTariffSettings stored_;
    QGroupBox* outgoing_ = nullptr;
    QGroupBox* incoming_ = nullptr;
    QLabel* outgoingTime_ = nullptr;
    QLabel* cost_ = nullptr;
    QLabel* incomingTime_ = nullptr;
    QLineEdit* price_ = nullptr;
    QLineEdit* valute_ = nullptr;
    QLineEdit* freeMinutes_ = nullptr;
    QLineEdit* step_ = nullptr;
    QRadioButton* round_ = nullptr;
    QRadioButton* exact_ = nullptr;
    int chartBars_ = 0;
};

} // namespace telmira::contacts
