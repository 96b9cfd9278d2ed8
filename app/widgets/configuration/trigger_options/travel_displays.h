// The read-only travel displays of the trigger page: AnalogKeyIndicator, the large live bar of one
// key, and AnalogKeyRecord, the framed plot of the travel samples the device recorded, with the
// switch that turns plotting on and off for the whole application.
#pragma once

#include <QCheckBox>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/state_data.h"
#include "widgets/configuration/trigger_options/travel_display_model.h"

namespace quvo::app {

class AnalogKeyIndicator : public QWidget {
  Q_OBJECT

 public:
  // `keyStatus` is the device's key status map, read once for this indicator.
  AnalogKeyIndicator(std::shared_ptr<StateData<double>> travel, double maxTravelMm, int keyIndex, double thickness,
                     std::optional<double> maxHeight, std::map<std::uint8_t, bool> keyStatus, QWidget* parent = nullptr);
  ~AnalogKeyIndicator() override;
  // The full travel the bar is drawn against (the record's stroke changed).
  void setMaxTravel(double maxTravelMm);
  double lastTravel() const { return lastTravel_; }
  int paintCount() const { return paints_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<StateData<double>> travel_;
  double maxTravel_;
  int keyIndex_;
  double thickness_;
  std::optional<double> maxHeight_;
  std::map<std::uint8_t, bool> keyStatus_;
  double lastTravel_ = 0;
  int paints_ = 0;
  StateListenerPtr<double> listener_;
};

using TravelSamples = std::shared_ptr<const std::vector<std::uint16_t>>;

// The plot alone: it repaints only for a sample list object it has not drawn yet, and keeps its
// picture between paints (TravelRecordPicture).
class TravelRecordPlot : public QWidget {
  Q_OBJECT

 public:
  TravelRecordPlot(double maxTravelMm, StateData<TravelSamples>& samples, std::shared_ptr<std::size_t> ringStart,
                   QWidget* parent = nullptr);
  ~TravelRecordPlot() override;
  void setMaxTravel(double maxTravelMm);
  int paintCount() const { return paints_; }
  const TravelRecordPicture& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double maxTravel_;
  TravelRecordPicture picture_;
  StateData<TravelSamples>& samples_;
  std::shared_ptr<std::size_t> ringStart_;
  TravelSamples drawn_;
  StateListenerPtr<TravelSamples> listener_;
  int paints_ = 0;
};

class AnalogKeyRecord : public QWidget {
  Q_OBJECT

 public:
  AnalogKeyRecord(double maxTravelMm, StateData<TravelSamples>& samples, std::shared_ptr<std::size_t> ringStart,
                  QWidget* parent = nullptr);
  // Shared by every record, for the whole run; on at start.
  static bool recordEnabled;
  QCheckBox* toggle() const { return toggle_; }
  TravelRecordPlot* plot() const { return plot_; }
  // Lays `widget` centred over the plot (it takes no clicks).
  void setOverlay(QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class QGridLayout* grid_;
  QCheckBox* toggle_;
  TravelRecordPlot* plot_;
};

}  // namespace quvo::app
