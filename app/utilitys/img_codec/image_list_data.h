// The application's model of one picture storage of the device's display-assets area: slot 0
// holds the built-in pictures, slot 1 the user's. init() streams the storage from the device and
// decodes its entries one by one into `images` (showing the entry being read in `loading`); add()
// appends an entry and remove() drops one, each writing the changed part of the area back from
// the 4096-byte page that holds the first changed byte.
//
//   auto& user = ImageListData::getInstance(ImageListStorageIndex::user);
//   user.init(device);                                   // once per open device
//   user.add(*ImageAssetsCodec::encodeDisplayData(picture), AppL10n::of(page)).then(...);
//
// One instance per storage lives for the whole run. `canWrite` is false until the user storage's
// load has finished and while a write runs; after a load the device broke off it stays false. A
// load of the built-in storage leaves it as it is. A write the device refused leaves the list reloading
// from the device. clear() cuts off a load still running: its later chunks are refused and it
// changes nothing any more. User-interface thread only.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/future.h"
#include "bridge/quvo_device.h"
#include "l10n/app_l10n.h"
#include "utilitys/img_codec/raster_image.h"
#include "base/state_data.h"

namespace quvo::app {

class MemoryStreamAsync;
class ImageDataStreamDecoder;

enum class ImageListStorageIndex { builtin = 0, user = 1 };
enum class ImageListStatus { uninited, initing, done };

struct ImagePack {
  ImagePack(DisplayData data, RasterImage image);

  DisplayData data;
  RasterImage image;
  // The PNG encoding of the picture's first frame, for the list's thumbnails.
  QByteArray preview;
  // Write progress of this entry, 0 to 1.
  std::shared_ptr<StateData<double>> progress = std::make_shared<StateData<double>>(0.0);
};
using ImagePackPtr = std::shared_ptr<ImagePack>;

// The entry streaming in: its full length, the partly decoded frame (the rows that arrived, from
// the top), the size of the whole frame, the fraction read.
struct ImageLoading {
  std::uint64_t length = 0;
  QImage picture;
  QSize size;
  double fraction = 0;
};

// Where add() and remove() write, and the mark of unsaved changes after a write. The device
// pages install these when they open a device; by default writes go to the device of the last
// init() and mark nothing.
struct ImageListHost {
  std::function<std::optional<QuvoDevice>()> currentDevice;
  std::function<void()> configChanged;
};

class ImageListData {
 public:
  static ImageListData& getInstance(ImageListStorageIndex storage);
  static StateData<bool>& canWrite();
  static void setHost(ImageListHost host);
  // Every storage back to its start values (when the device pages close).
  static void clearAll();

  ImageListStorageIndex storage() const { return storage_; }
  std::uint8_t slot() const { return storage_ == ImageListStorageIndex::builtin ? 0 : 1; }
  std::uint64_t capacity() const { return capacity_; }
  ImageListStatus status() const { return status_; }
  // The entries in storage order.
  StateData<std::vector<ImagePackPtr>>& images() { return images_; }
  StateData<ImageLoading>& loading() { return loading_; }
  // The bytes received in the last load (the storage as the device sent it).
  const MemoryStreamAsync* stream() const { return stream_.get(); }
  // The last load listed every entry of the storage. A load cut short by the device (the bytes
  // stopped before the storage's end) is not whole: nothing is written from it (add() answers
  // the reload text, remove() false) and canWrite stays false until a reload reads it all.
  bool whole() const { return whole_; }
  // The device's transfer of the last load: finished once the device stopped sending.
  const Future<Unit>& lastTransfer() const { return transfer_; }

  // Loads the storage; does nothing unless the status is uninited. Completes when the list is
  // complete and the device's transfer is over (or when clear() cut the load off).
  Future<Unit> init(QuvoDevice device);
  // None once written, else the text for the user.
  Future<std::optional<QString>> add(const DisplayData& displayData, l10n::AppL10n texts);
  // True when the area was written.
  Future<bool> remove(int index);
  Future<bool> writeToDeviceAt(QuvoDevice device, std::uint64_t offset, const std::vector<ImagePackPtr>& packs,
                               std::function<void(double)> progress);
  std::uint64_t usedLen() const;
  void clear();

  // "<n> bytes" below 1024, else KB, MB or GB with two decimals.
  static QString bytesToString(std::uint64_t n);

 private:
  explicit ImageListData(ImageListStorageIndex storage) : storage_(storage) {}
  static Future<Unit> load(ImageListData* self, QuvoDevice device, std::uint64_t generation);
  bool onChunk(std::uint64_t generation, const QByteArray& chunk);
  void showPartialPicture(std::uint64_t generation);
  void finishLoading();
  std::optional<QuvoDevice> writeTarget() const;
  void reloadAfterFailedWrite();

  ImageListStorageIndex storage_;
  std::uint64_t capacity_ = 1;
  StateData<std::vector<ImagePackPtr>> images_{std::vector<ImagePackPtr>{}};
  StateData<ImageLoading> loading_;
  ImageListStatus status_ = ImageListStatus::uninited;
  std::shared_ptr<MemoryStreamAsync> stream_;
  std::shared_ptr<ImageDataStreamDecoder> decoder_;
  bool capacityKnown_ = false;
  bool whole_ = false;
  std::uint64_t generation_ = 0;
  std::optional<QuvoDevice> device_;
  Future<Unit> transfer_;
};

}  // namespace quvo::app
