// ImageList: the pictures of one display-assets storage as a column of cards (index, share of
// the storage, remove button, picture, write progress), with the storage bar above them on the
// image page. It keeps no state: it follows the storage's ImageListData.
#pragma once

#include <QImage>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "utilitys/img_codec/image_list_data.h"

class QVBoxLayout;

namespace quvo::app {

class FlowLayout;

struct ImageCardGeometry {
  int cardWidth = 0, boxWidth = 0, boxHeight = 0, cardHeight = 0;
  // The card of a w x h picture in a column `available` wide.
  static ImageCardGeometry of(int w, int h, int available);
};

class ImageList : public QWidget {
  Q_OBJECT

 public:
  using OnSelect = std::function<void(int index, const RasterImage& image, const QByteArray& preview)>;
  using OnRemove = std::function<void(int index)>;

  // `removeEnabled` null: remove buttons are never enabled (an own StateData holding false).
  ImageList(ImageListStorageIndex storage, StateData<bool>* removeEnabled, bool showStorageInfo, OnRemove onRemove,
            OnSelect onSelect, int selectedIndex, std::optional<QuvoDevice> device, QWidget* parent = nullptr);
  ~ImageList() override;

  ImageListData& imageData() const { return ImageListData::getInstance(storage_); }
  static void clear();
  // "#n" cards in order (the loading entry last, when one is shown).
  QList<QWidget*> cards() const;
  QLabel* storageText() const { return storageText_; }
  // "Need to reload" under the storage bar, shown while the last load was not whole.
  QLabel* storageWarning() const { return warning_; }
  void tapCard(int index);

  // The width the cards have: the column's.
  static int availableWidth() { return 180; }
  // The column and, beside it, the room of its scroll bar.
  int columnWidth() const;

 private:
  void rebuildItems();
  void rebuildLoading();
  QWidget* buildItem(int index, std::uint64_t length, const QImage& picture, double progress, bool removable,
                     bool stored, QWidget* parent, QSize whole = {});

  ImageListStorageIndex storage_;
  std::unique_ptr<StateData<bool>> ownRemoveEnabled_;
  StateData<bool>* removeEnabled_;
  bool showStorageInfo_;
  OnRemove onRemove_;
  OnSelect onSelect_;
  int selectedIndex_;
  std::optional<QuvoDevice> device_;
  QLabel* storageText_ = nullptr;
  QLabel* warning_ = nullptr;
  QWidget* bar_ = nullptr;
  QWidget* items_ = nullptr;
  FlowLayout* flow_ = nullptr;
  QWidget* loadingCard_ = nullptr;
  StateListenerPtr<std::vector<ImagePackPtr>> imagesListener_;
  StateListenerPtr<ImageLoading> loadingListener_;
  StateListenerPtr<bool> removeListener_;
  std::vector<StateListenerPtr<double>> progressListeners_;
};

}  // namespace quvo::app
