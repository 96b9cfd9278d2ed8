// A line of plain text that changes many times a second in a few digits (a live reading). It shows
// what a QLabel of the same text, font, palette, size and word wrap shows (aligned left, centred in
// its height, no frame, no margin), but keeps the text's layout: a new text that differs only in
// digits repaints those digits alone, where the layout placed them, instead of shaping, breaking
// and drawing the whole text again; on a screen of whole device pixels per pixel it copies them
// from pictures of the ten digits drawn there once. Any other text is laid out anew.
//
// Its text is also its accessible name (a static text). It has no size of its own: give it one,
// as a line that must not move the page around it.
#pragma once

#include <QBrush>
#include <QString>
#include <QWidget>

#include <optional>

#include "utilitys/fonts/cached_text_layout.h"
#include "utilitys/fonts/digit_pictures.h"

namespace quvo::app {

class LiveTextLabel : public QWidget {
  Q_OBJECT

 public:
  explicit LiveTextLabel(QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  bool wordWrap() const { return wordWrap_; }
  void setWordWrap(bool on);
  // Where its lines go, laid out in contentsRect() as they are drawn: wider or higher than that
  // room when the text does not fit it.
  QRect textRect() const;

 protected:
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct PictureTarget {
    QColor background;
    int ratio;
    QImage::Format format;
    QColorSpace space;
  };
  // The flags a label draws its text with.
  int drawFlags() const;
  std::optional<PictureTarget> pictureTarget(QPainter& painter, const QBrush& ink) const;
  void forgetLayout();

  QString text_;
  bool wordWrap_ = false;
  std::optional<CachedTextLayout> layout_;
  std::optional<DigitPictures> pictures_;  // of layout_
};

}  // namespace quvo::app
