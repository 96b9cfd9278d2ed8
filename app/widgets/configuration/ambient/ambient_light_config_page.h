// AmbientLightConfig: the ambient (under-glow) light page. The shared brightness and speed of
// record 0, then one tile per ambient record with its mode, sub-mode, three colours and LED range.
// Each change is sent at once; the page never marks the device as having unsaved changes.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QWidget>

#include "widgets/configuration/ambient/ambient_light_config_model.h"
#include "widgets/configuration/key/key_page_host.h"

namespace quvo::app {

class ColorPicker;
class DropDownRow;
class RangeSlider;

class AmbientLightConfig : public QWidget {
  Q_OBJECT

 public:
  struct Tile {
    QPointer<QWidget> frame;
    QPointer<DropDownRow> mode;
    QPointer<DropDownRow> subMode;
    QPointer<ColorPicker> colors[3];
    QPointer<RangeSlider> range;
    QPointer<QLabel> rangeText;
  };

  AmbientLightConfig(QuvoDevice device, KeyPageHost& host, QWidget* parent = nullptr);
  ~AmbientLightConfig() override;

  AmbientLightModel& model() { return *model_; }
  // The sliders give tenths: 578 is 57.8.
  QSlider* brightnessSlider() const { return brightness_; }
  QSlider* speedSlider() const { return speed_; }
  const std::vector<Tile>& tiles() const { return tiles_; }
  // The progress indicator while there are no records.
  QWidget* progress() const { return progress_; }

 private:
  void build();
  QSlider* buildSlider(AmbientLightModel::Shared field);
  QWidget* buildAmbLightTile(int index, const AmbientLed& record);
  void rebuildLater();

  AmbientLightModel* model_;
  KeyPageHost& host_;
  QPointer<QWidget> content_;
  QPointer<QSlider> brightness_;
  QPointer<QSlider> speed_;
  QPointer<QWidget> progress_;
  std::vector<Tile> tiles_;
  bool pending_ = false;
};

}  // namespace quvo::app
