// Layouts that wrap: FlowLayout places its items in rows, wrapping to a new row where the width
// ends; ApartRowLayout pushes two items apart on one row and puts the second under the first
// where the row is too narrow for both.
#pragma once

#include <QLayout>
#include <QList>

namespace quvo::app {

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int spacingX = 4, int spacingY = 5);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  QSize minimumSize() const override;
  QSize sizeHint() const override { return minimumSize(); }
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool place) const;

  QList<QLayoutItem*> items_;
  int spacingX_, spacingY_;
};

// Two items on one row, the first at the start and the second at the end, each centred in the
// row's height; where the width does not hold both, the second goes under the first, still at the
// end. Further items are ignored.
class ApartRowLayout : public QLayout {
 public:
  explicit ApartRowLayout(QWidget* parent = nullptr, int spacing = 8);
  ~ApartRowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  bool oneRow(int width) const;

  QList<QLayoutItem*> items_;
  int gap_;
};

}  // namespace quvo::app
