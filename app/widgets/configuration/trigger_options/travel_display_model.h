// How the trigger page draws key travel: the travel bar that fills from the top (a key cell's
// overlay or the large bar) and the plot of the recorded travel samples. Painting only; the page
// polls the device and hands the values over.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "utilitys/keys/key_layout.h"
#include "utilitys/keys/key_overlays.h"
#include "utilitys/state/state_data.h"

namespace quvo::app {

struct KeyboardTheme;

// The two tones of travel drawings: a key not pressed, a pressed key. The scheme has no fixed
// tertiary tones: the secondary ones stand in.
struct TravelTones {
  QColor released, pressed;
  static TravelTones of(const KeyboardTheme& theme);
};

// A bar filling `rect` from the top by `fraction` (0..1).
void paintTravelBar(QPainter& painter, const QRectF& rect, double fraction, const QColor& fill);

// The colours of the recorded travel: one per sample state (bits 14-15) and the shading of
// marked samples (bit 13).
struct RecordColors {
  QColor states[4];
  QColor shading;
  static RecordColors of(const KeyboardTheme& theme);
};
// The samples from the ring's start on (the oldest first), x spread over the width, travel
// downwards with 1 % margins; a segment takes the colour of the state of the sample it ends at,
// a marked sample shades its time slot over the whole height.
void paintTravelRecord(QPainter& painter, QSizeF size, const std::vector<std::uint16_t>& samples, std::size_t ringStart,
                       double maxTravelMm, const RecordColors& colors);

// The live travel bar drawn in an analog key's cell. It repaints itself only when the travel
// differs from the value last drawn; the cell's own drawing is not redone.
class TravelBarOverlay : public KeyOverlay {
 public:
  // `pressed` is the device's key status map read when the overlay was made.
  TravelBarOverlay(std::shared_ptr<StateData<double>> travel, double maxTravelMm, int keyIndex,
                   std::shared_ptr<const std::map<std::uint8_t, bool>> pressed);
  ~TravelBarOverlay() override;
  // Starts following the travel: a new value repaints the bar (through the view's repaint hook).
  void follow();
  void paint(QPainter& painter, const QRectF& cell, const KeyboardTheme& theme, const KeyCapColors& cap) const override;
  double lastTravel() const { return lastTravel_; }
  int keyIndex() const { return keyIndex_; }

 private:
  // The filled share of the cell for `travel`.
  double fraction(double travel) const;

  std::shared_ptr<StateData<double>> travel_;
  double maxTravel_;
  int keyIndex_;
  std::shared_ptr<const std::map<std::uint8_t, bool>> pressed_;
  mutable double lastTravel_ = 0;
  StateListenerPtr<double> listener_;
};

}  // namespace quvo::app
