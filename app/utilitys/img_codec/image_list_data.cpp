/*
 * Reads a picture storage from the device into a list of entries and writes changes of that list
 * back. During a load two sides meet in one memory stream: the device's callback feeds bytes in
 * through onChunk(), while the load() coroutine awaits the decoder and appends an entry for each
 * picture it yields. Writes address the storage by byte offset, found by summing entry lengths, so
 * the list must keep storage order. clear() raises a generation number that load(), add() and
 * remove() compare after waiting, so that a coroutine left over from before leaves the newer state
 * alone.
 */
#include "utilitys/img_codec/image_list_data.h"

#include <QBuffer>
#include <QDebug>

#include <algorithm>

#include "bridge/modules.h"
#include "utilitys/img_codec/color_converter.h"
#include "utilitys/img_codec/image_assets_codec.h"
#include "utilitys/img_codec/image_data_stream_decoder.h"
#include "utilitys/streams/future_await.h"
#include "utilitys/streams/memory_stream_async.h"

namespace quvo::app {

namespace {

// Holds empty functions until setHost() is called, so callers test each function before calling
// it.
ImageListHost& host() {
  static ImageListHost installed;
  return installed;
}

// Encodes the first frame only; a picture without frames gives an empty array.
QByteArray pngOf(const RasterImage& image) {
  QByteArray png;
  if (image.frames.empty()) return png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.frames.front().image.save(&buffer, "PNG");
  return png;
}

}  // namespace

// The preview is made from this->image because the parameter of the same name has already been
// moved from. This relies on `image` being declared before `preview`, since members are
// initialised in declaration order.
ImagePack::ImagePack(DisplayData data, RasterImage image)
    : data(std::move(data)), image(std::move(image)), preview(pngOf(this->image)) {}

ImageListData& ImageListData::getInstance(ImageListStorageIndex storage) {
  static ImageListData builtin(ImageListStorageIndex::builtin);
  static ImageListData user(ImageListStorageIndex::user);
  return storage == ImageListStorageIndex::builtin ? builtin : user;
}

// One flag serves both storages, which is why the code that changes it during a load or a clear
// first checks for the user storage.
StateData<bool>& ImageListData::canWrite() {
  static StateData<bool> shared(false);
  return shared;
}

void ImageListData::setHost(ImageListHost installed) { host() = std::move(installed); }

void ImageListData::clearAll() {
  getInstance(ImageListStorageIndex::builtin).clear();
  getInstance(ImageListStorageIndex::user).clear();
}

// An installed host function decides alone: when it answers none, there is no fall back to the
// device of the last init().
std::optional<QuvoDevice> ImageListData::writeTarget() const {
  if (host().currentDevice) return host().currentDevice();
  return device_;
}

// Entries lie back to back from offset 0, so this sum is also the offset of the first free byte,
// where add() places a new entry.
std::uint64_t ImageListData::usedLen() const {
  std::uint64_t used = 0;
  for (const ImagePackPtr& pack : *images_.value()) used += pack->data.len();
  return used;
}

// Units are steps of 1024: 1023 gives "1023 bytes", 1024 gives "1.00 KB" and 1536 gives "1.50 KB".
QString ImageListData::bytesToString(std::uint64_t n) {
  constexpr double kKb = 1024.0, kMb = kKb * 1024.0, kGb = kMb * 1024.0;
  if (n < 1024) return QString::number(n) + " bytes";
  if (double(n) < kMb) return QString::number(double(n) / kKb, 'f', 2) + " KB";
  if (double(n) < kGb) return QString::number(double(n) / kMb, 'f', 2) + " MB";
  return QString::number(double(n) / kGb, 'f', 2) + " GB";
}

void ImageListData::clear() {
  // A load still running sees the new generation and stops; destroying its stream wakes it.
  ++generation_;
  // The running load holds its own shared pointers to the stream and the decoder, so the resets
  // below drop only this object's share and the load can still wake and finish.
  if (stream_) stream_->destroy();
  stream_.reset();
  decoder_.reset();
  images_.set(std::vector<ImagePackPtr>{});
  loading_.set(std::nullopt);
  // Clearing the built-in storage must not take away the permission that the user storage's load
  // has given.
  if (storage_ == ImageListStorageIndex::user) canWrite().set(false);
  status_ = ImageListStatus::uninited;
  capacity_ = 1;
  whole_ = false;
}

// ---- Loading ---------------------------------------------------------------------------------

Future<Unit> ImageListData::init(QuvoDevice device) {
  if (status_ != ImageListStatus::uninited) return Future<Unit>::ready(Unit{});
  clear();
  // Must come after clear(), which puts the status back to uninited and raises the generation that
  // load() is handed below.
  status_ = ImageListStatus::initing;
  device_ = device;
  return load(this, device, generation_);
}

// Static, with the object passed as `self`; the instances are function-local statics, so the
// pointer outlives the coroutine. It starts the transfer, appends entries until the decoder yields
// none, then waits for the transfer to end before it allows writing.
Future<Unit> ImageListData::load(ImageListData* self, QuvoDevice device, std::uint64_t generation) {
  auto stream = std::make_shared<MemoryStreamAsync>([self, generation] { self->showPartialPicture(generation); });
  auto decoder = std::make_shared<ImageDataStreamDecoder>(stream);
  self->stream_ = stream;
  self->decoder_ = decoder;
  // Makes onChunk() take the next chunk as the capacity and not as picture data.
  self->capacityKnown_ = false;
  try {
    auto receiver = utility::createSafeCallbackVecu8(
        [self, generation](QByteArray chunk) { return self->onChunk(generation, chunk); });
    self->transfer_ = device.getDisplayAssetsDataStream(self->slot(), receiver);
    self->transfer_.then([self, generation, stream](const Future<Unit>&) {
      // A transfer that ended without its closing chunk (a failed call) ends the load the same way.
      if (generation == self->generation_ && !stream->destroyed()) self->onChunk(generation, QByteArray());
    });
  } catch (const std::exception& e) {
    qInfo().noquote() << QString("Failed to read the display assets: ") + e.what();
    // The transfer never started. A finished future lets the wait further down pass at once, and
    // destroying the stream ends the decode loop.
    self->transfer_ = Future<Unit>::ready(Unit{});
    stream->destroy();
  }
  for (;;) {
    std::optional<DecodedEntry> entry = co_await decoder->decode();
    // Checked before any member is touched: after a clear() the list belongs to a newer state, and
    // an entry decoded for the old one is dropped.
    if (generation != self->generation_) co_return Unit{};
    if (!entry) break;
    DisplayData record = DisplayData::create(RwBytes::create(std::vector<int>(entry->bytes.begin(), entry->bytes.end())));
    self->images_.value()->push_back(std::make_shared<ImagePack>(std::move(record), std::move(entry->image)));
    // push_back changed the vector in place, so listeners learn of the new entry only through this
    // call.
    self->images_.notify();
  }
  // The bytes stopped coming before the storage's end (a failed transfer): the entries listed are
  // only part of what the device holds, and a write placed after them would overwrite the rest.
  self->whole_ = !(decoder->starved() && stream->buffer().size() < self->capacity_);
  // From here the status is done, so onChunk() answers false to further chunks. The list counts as
  // complete while writing is still held back.
  self->finishLoading();
  // The device ends its transfer with one more request on the same storage; a write started
  // before that would take its answer. Writing is allowed once the transfer is over.
  const Future<Unit> transfer = self->transfer_;
  try {
    // Waits on a local copy, because a clear() and a new init() may replace transfer_ in the
    // meantime.
    co_await transfer;
  } catch (const std::exception& e) {
    // The failure is only logged. Whether writing is allowed depends on whole_, so a transfer that
    // failed after all bytes had come still leaves a writable list.
    qInfo().noquote() << QString("Failed to read the display assets: ") + e.what();
  }
  if (generation != self->generation_) co_return Unit{};
  if (!self->whole_) {
    qInfo().noquote() << "The display assets were not read whole: " + QString::number(stream->buffer().size()) + " of " +
                             QString::number(self->capacity_) + " bytes";
    self->images_.notify();
    co_return Unit{};
  }
  // Writing waits for the user's storage alone: the built-in one is never written, and its load
  // (for a screen item's picture) says nothing of the list the Images page writes.
  if (self->storage_ == ImageListStorageIndex::user) canWrite().set(true);
  co_return Unit{};
}

// Runs twice in a normal load, once from the closing chunk and once from load(), so it must stay
// harmless to repeat.
void ImageListData::finishLoading() {
  status_ = ImageListStatus::done;
  loading_.set(std::nullopt);
}

// Takes the device's chunks in order: first the capacity, then picture data, then an empty chunk
// as the end mark. The answer is false once no more data is wanted.
bool ImageListData::onChunk(std::uint64_t generation, const QByteArray& chunk) {
  if (generation != generation_) return false;
  if (chunk.isEmpty()) {
    finishLoading();
    if (stream_) stream_->destroy();
    return false;
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.constData());
  if (!capacityKnown_) {
    capacityKnown_ = true;
    capacity_ = 0;
    // The capacity is little-endian, so the loop runs from the highest byte down: 00 10 00 00
    // gives 0x1000, that is 4096. A chunk shorter than four bytes is read as far as it goes, and
    // bytes past the fourth are ignored.
    for (qsizetype i = std::min<qsizetype>(chunk.size(), 4); i-- > 0;) capacity_ = (capacity_ << 8) | bytes[i];
    qInfo().noquote() << "maxLen: " + QString::number(capacity_);
    if (decoder_) decoder_->setCapacity(capacity_);
    return true;
  }
  if (stream_) stream_->join(std::span<const std::uint8_t>(bytes, std::size_t(chunk.size())));
  return status_ != ImageListStatus::done;
}

void ImageListData::showPartialPicture(std::uint64_t generation) {
  // After finishLoading() has emptied loading_, a late call must not fill it again.
  if (generation != generation_ || !decoder_ || status_ == ImageListStatus::done) return;
  const ImageDataStreamDecoder& decoder = *decoder_;
  if (decoder.rgba().empty()) return;
  ImageLoading shown;
  shown.length = std::uint64_t(decoder.dataLength()) + kDisplayHeaderSize;
  // Only the rows that arrived are drawn: the claimed size alone is the device's word, and a
  // picture of that size is not made before its pixels are there.
  const std::size_t row = 4 * std::size_t(decoder.width());
  // Rounds up so that a row begun is shown too. With a width of 100 a row takes 400 bytes, and
  // 1000 bytes give (1000 + 399) / 400 = 3 rows, at most the picture's height.
  const int rows = int(std::min<std::size_t>(std::size_t(decoder.height()), (decoder.rgba().size() + row - 1) / row));
  shown.picture = ColorConverter::imageFromRGBA(decoder.rgba(), decoder.width(), rows);
  shown.size = QSize(decoder.width(), decoder.height());
  shown.fraction = decoder.dataLength() == 0
                       ? 0.0
                       : double(decoder.stream().position() - decoder.start()) / double(decoder.dataLength());
  loading_.set(shown);
}

// ---- Writing ---------------------------------------------------------------------------------

void ImageListData::reloadAfterFailedWrite() {
  // The list may now show what the device never got: read back what it holds.
  const auto device = writeTarget();
  // Without this init() would return at once, as it only loads from the uninited state. Its
  // clear() also withdraws canWrite again until the user storage has been read back.
  status_ = ImageListStatus::uninited;
  if (device) init(*device);
}

// Shows the entry in the list first and writes it afterwards. The displayData reference is read
// only before the first co_await; from then on the pack's own data is used.
Future<std::optional<QString>> ImageListData::add(const DisplayData& displayData, l10n::AppL10n texts) {
  // Where the list ends is known only when all of it was read.
  if (!whole_) co_return texts.need_to_reload();
  // Every return below has to set this back to true, except after a clear(), when the flag belongs
  // to the newer state.
  canWrite().set(false);
  const std::uint64_t used = usedLen();
  const std::uint64_t need = displayData.len();
  // With a capacity of 8192, 5000 bytes used and 4000 needed, the sum 9000 is too much, and the
  // text names 3.12 KB left and 3.91 KB needed.
  if (used + need > capacity_) {
    // Lengths are unsigned, so a list longer than the capacity must give 0 here and not wrap round
    // to a huge number.
    const std::uint64_t left = capacity_ > used ? capacity_ - used : 0;
    qInfo().noquote() << "Not enough space need " + bytesToString(need) + " bytes, but only " + bytesToString(left) +
                             " bytes left";
    canWrite().set(true);
    co_return texts.notEnoughSpace(bytesToString(left), bytesToString(need));
  }
  std::optional<RasterImage> image = ImageAssetsCodec::decode(displayData);
  if (!image) {
    canWrite().set(true);
    co_return QString("Decode failed after encode");
  }
  auto pack = std::make_shared<ImagePack>(displayData, std::move(*image));
  images_.value()->push_back(pack);
  images_.notify();
  const std::uint64_t generation = generation_;
  bool written = false;
  if (const auto device = writeTarget()) {
    // The whole list is passed, but `used` marks the first changed byte: the entries before the
    // new one stay as they are on the device.
    const Future<bool> write =
        writeToDeviceAt(*device, used, *images_.value(), [pack](double f) { pack->progress->set(f); });
    written = co_await write;
  }
  if (generation != generation_) co_return written ? std::nullopt : std::optional<QString>("Write failed");
  canWrite().set(true);
  if (written) co_return std::nullopt;
  reloadAfterFailedWrite();
  co_return QString("Write failed");
}

// Closes the gap an entry leaves by writing the remaining entries from its offset on. For lengths
// 100, 200 and 300 and index 1, the offset is 100 and the area written is made of the first and
// third entries.
Future<bool> ImageListData::remove(int index) {
  if (!whole_) co_return false;
  canWrite().set(false);
  std::vector<ImagePackPtr>& list = *images_.value();
  if (index < 0 || std::size_t(index) >= list.size()) {
    canWrite().set(true);
    co_return false;
  }
  // Kept as a pointer because the list may change during the write; afterwards the entry is found
  // by identity and not by its index.
  const ImagePackPtr removed = list[std::size_t(index)];
  std::uint64_t offset = 0;
  std::vector<ImagePackPtr> kept;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i < std::size_t(index)) offset += list[i]->data.len();
    if (list[i] != removed) kept.push_back(list[i]);
  }
  const std::uint64_t generation = generation_;
  bool written = false;
  if (const auto device = writeTarget()) {
    // The entry's progress runs down from 1 to 0, the reverse of add().
    const Future<bool> write =
        writeToDeviceAt(*device, offset, kept, [removed](double f) { removed->progress->set(1.0 - f); });
    written = co_await write;
  }
  if (generation != generation_) co_return written;
  std::vector<ImagePackPtr>& now = *images_.value();
  // The entry leaves the list whether or not the write succeeded; after a failure the reload below
  // shows what the device still holds.
  now.erase(std::remove(now.begin(), now.end(), removed), now.end());
  images_.notify();
  canWrite().set(true);
  if (!written) reloadAfterFailedWrite();
  co_return written;
}

// Packs the given entries into one area and reports a thrown error as false. `packs` is read only
// before the wait, to make the clones, so the caller's list may change while the write runs.
Future<bool> ImageListData::writeToDeviceAt(QuvoDevice device, std::uint64_t offset,
                                            const std::vector<ImagePackPtr>& packs,
                                            std::function<void(double)> progress) {
  std::vector<DisplayData> clones;
  clones.reserve(packs.size());
  for (const ImagePackPtr& pack : packs) clones.push_back(pack->data.deepClone());
  const DisplayAssets area = DisplayAssets::create(clones);
  // Called before the write starts, so it is called for a write that then fails as well.
  if (host().configChanged) host().configChanged();
  bool written = false;
  try {
    const Future<bool> write = device.setDisplayAssets(slot(), area, offset, [progress](double fraction) {
      if (progress) progress(fraction);
      return true;
    });
    written = co_await write;
  } catch (const std::exception& e) {
    qInfo().noquote() << QString("Failed to write the display assets: ") + e.what();
  }
  co_return written;
}

}  // namespace quvo::app
