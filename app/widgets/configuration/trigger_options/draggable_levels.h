// The travel graphics of the trigger page: AdvancedRangeSlider, a vertical track from 0 (the key
// at rest, top) to `max` (full stroke, bottom) with two labelled thumbs, and DraggableLevels, one
// slider showing a level pair of an analog key record and writing drags into it. The slider shows
// only the pair its owner gives it; the owner sets it again after each reported change.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

#include "bridge/records.h"
#include "base/state_data.h"
#include "widgets/configuration/trigger_options/level_graphics_model.h"

namespace quvo::app {

class AdvancedRangeSlider : public QWidget {
  Q_OBJECT

 public:
  using PairCallback = std::function<void(LevelPair)>;
  AdvancedRangeSlider(double max, QColor lowerColor, QColor upperColor, QColor rangeColor, LevelPair values,
                      QString startLabel, QString endLabel, PairCallback onChanged, PairCallback onChangeEnd,
                      QWidget* parent = nullptr);

  // The owner's pair (and scale): shown from now on.
  void setValues(LevelPair values, double max);
  // The colours of the track below, above and between the two levels.
  void setColors(QColor lowerColor, QColor upperColor, QColor rangeColor);
  LevelPair values() const { return values_; }
  double max() const { return max_; }
  // The y position of a value on the track.
  double levelY(double value) const;
  // The rectangle of a thumb's label row.
  QRectF thumbRect(Thumb thumb) const;
  // The width that shows both labels whole in their bubbles.
  int labelsWidth() const;
  // A label's bubble: its text with a pixel of room on every side, and its outline.
  QSizeF labelBox(const QString& text) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QFont labelFont() const;
  double labelHeight() const;
  double trackLength() const;
  double max_;
  QColor lowerColor_, upperColor_, rangeColor_;
  LevelPair values_;
  QString startLabel_, endLabel_;
  PairCallback onChanged_, onChangeEnd_;
  // The thumb a press took hold of; it is dragged once the pointer has moved (a click without a
  // move is no drag: it reports nothing).
  std::optional<Thumb> dragging_;
  bool moved_ = false;
  double dragOrigin_ = 0;
  double dragStartValue_ = 0;
};

class DraggableLevels : public QWidget {
  Q_OBJECT

 public:
  // `refresh` (optional) shows the record's pair again at every notification.
  DraggableLevels(AnalogKeyInfo2 keyInfo, DraggableLevelsType type, std::function<void()> onChanged,
                  std::function<void()> onChangeEnd, StateData<int>* refresh = nullptr, QWidget* parent = nullptr);
  ~DraggableLevels() override;

  AdvancedRangeSlider* slider() const { return slider_; }
  DraggableLevelsType type() const { return type_; }
  // Shows the record's pair again.
  void reload();

 private:
  AnalogKeyInfo2 keyInfo_;
  DraggableLevelsType type_;
  AdvancedRangeSlider* slider_;
  StateData<int>* refresh_;
  StateListenerPtr<int> listener_;
};

}  // namespace quvo::app
