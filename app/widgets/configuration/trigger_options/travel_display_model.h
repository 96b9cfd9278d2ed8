// How the trigger page draws key travel: the travel bar that fills from the top (a key cell's
// overlay or the large bar) and the plot of the recorded travel samples. Painting only; the page
// polls the device and hands the values over.
#pragma once

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "utilitys/keys/key_layout.h"
#include "utilitys/keys/key_overlays.h"
#include "base/state_data.h"

namespace quvo::app {

struct KeyboardTheme;

// The two tones of travel drawings: a key not pressed (on-tertiary-fixed-variant), a pressed key
// (tertiary-fixed-dim).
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
  bool operator==(const RecordColors& other) const;
};
// The samples from the ring's start on (the oldest first), x spread over the width, travel
// downwards with 1 % margins; a segment takes the colour of the state of the sample it ends at,
// a marked sample shades its time slot over the whole height. Only the segments that end at the
// positions `first` to `last` - 1 are drawn (all of them by default), each moved right by
// `xOffset` n-ths of a pixel (n samples).
void paintTravelRecord(QPainter& painter, QSizeF size, const std::vector<std::uint16_t>& samples, std::size_t ringStart,
                       double maxTravelMm, const RecordColors& colors, double xOffset = 0, std::size_t first = 1,
                       std::size_t last = SIZE_MAX);

// The travel record kept as a picture from one paint to the next. The device adds a few samples
// at a time and the oldest go: the picture then moves left by the whole device pixels nearest to
// the width of the samples that went, and only the new segments and the edges that the move
// uncovered are drawn. The rest of the move, less than half a device pixel, is carried in
// `phase`: the picture is the drawing of its samples moved right by that much (paintTravelRecord's
// `xOffset`). Anything else that changed (other samples, the size, the stroke, the colours)
// draws it whole, at phase 0.
// The picture is a window on an image twice as wide: a move changes where the window starts
// instead of moving pixels, until it reaches the image's end and the shown columns go back to its
// start.
class TravelRecordPicture {
 public:
  struct Look {
    QSize size;  // logical pixels
    qreal ratio = 1;
    double maxTravelMm = 0;
    RecordColors colors;
    QBrush background;
    bool enabled = true;
    bool operator==(const Look& other) const;
  };
  // Brings the picture to `samples` from `ringStart` in `look`.
  void show(const std::vector<std::uint16_t>& samples, std::size_t ringStart, const Look& look);
  // Draws the picture with its top-left corner at `at` (logical pixels).
  void draw(QPainter& painter, QPointF at) const;
  // The picture as drawn, in one piece.
  QImage image() const;
  // The sub-pixel move of the picture, in n-ths of a logical pixel for n samples.
  double phase() const { return phase_; }
  // Whole drawings so far (the others drew a few segments).
  int wholeDrawings() const { return wholeDrawings_; }

 private:
  void drawWhole();
  // Moves the window `shift` columns right, taking the shown columns back to the image's start
  // when the window would pass its end.
  void slide(int shift);
  // Draws, in the shown columns [0, to), the segments ending at the positions 1 to `last` - 1 over
  // the background.
  void drawLeft(int to, std::size_t last);
  // Draws, in the shown columns [from, width), the segments ending at the positions `first` to the
  // last over the background.
  void drawRight(int from, std::size_t first);
  // Draws the segments ending at the positions `first` to the last over the picture as it stands,
  // after a move by `shift`.
  void drawNew(int shift, std::size_t first);
  // `painter`, one of the two kept, on `device`, begun if it was not, with no transformation.
  QPainter& kept(QPainter& painter, QImage& device);
  // Fills `rect` of `image` (device pixels) with the background.
  void fill(QImage& image, QPainter& painter, const QRect& rect);
  // Copies the strip's columns [from, to) to the shown columns from `at` + `from` on.
  void copyStrip(int at, int from, int to);
  // The strip for edge drawings: at least `width` columns, as high as the picture.
  void reserveStrip(int width);
  // The position of sample `i`'s point (logical pixels).
  double pointX(std::size_t i) const;
  // The first position whose point lies at or right of `x` (logical pixels).
  std::size_t positionAt(double x) const;

  // The shown picture is the columns [start_, start_ + width_). At a ratio of 1 the `overflow_`
  // columns after it hold what the segments drew beyond its right edge.
  QImage image_;
  // Where the edges are drawn: a drawing there ends where the picture does.
  QImage strip_;
  int width_ = 0;
  int height_ = 0;
  int start_ = 0;
  int overflow_ = 0;
  Look look_;
  // The background's pixel, when it is one colour, and a row of it.
  std::optional<QRgb> background_;
  std::vector<QRgb> backgroundRow_;
  // Painters kept on the picture and on the strip from one drawing to the next (beginning one
  // costs as much as drawing a few segments). They end before their image is made anew.
  QPainter imagePainter_;
  QPainter stripPainter_;
  std::vector<std::uint16_t> samples_;
  std::size_t ringStart_ = 0;
  double phase_ = 0;
  int wholeDrawings_ = 0;
};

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
  // The bar's colour over `cap` (worked out again only when the tone or the cap changed).
  const QColor& fillOver(const QColor& tone, const KeyCapColors& cap) const;

  std::shared_ptr<StateData<double>> travel_;
  double maxTravel_;
  int keyIndex_;
  std::shared_ptr<const std::map<std::uint8_t, bool>> pressed_;
  mutable double lastTravel_ = 0;
  struct Fill {
    QColor tone;
    KeyCapColors cap;
    QColor fill;
  };
  mutable std::optional<Fill> fill_;
  StateListenerPtr<double> listener_;
};

}  // namespace quvo::app
