/*
 * Joins the image editor and the user storage's picture list through one shared selectedImage_:
 * choosing a list item sets it, and the editor listens to it. The constructor first restores work
 * kept from an earlier page, then builds the editor and the list, and last starts polling the
 * device for its screen size. A differing size replaces the editor, while lcdSize_ and
 * selectedImage_ live in the page and survive that. Uploads go from the editor through upload()
 * into ImageListData.
 */
#include "widgets/assets_config/images/image_assets_page.h"

#include <QHBoxLayout>
#include <QTimer>

#include <stdexcept>

#include "base/console.h"
#include "utilitys/streams/memory_stream_async.h"
#include "widgets/assets_config/images/image_list.h"
#include "widgets/common/popups.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

ImageAssets::ImageAssets(QuvoDevice device, std::function<void(const QString&, int)> showMessage, QWidget* parent)
    : QWidget(parent), device_(device), showMessage_(std::move(showMessage)) {
  setObjectName("ImageAssets");
  row_ = new QHBoxLayout(this);
  row_->setAlignment(Qt::AlignTop);
  // Made anew for new texts: the picture and the editor's work of the page before.
  std::optional<ImageEditorWork> editorWork;
  // Has to run before buildEditor(), which reads lcdSize_ and the selected picture; the editor
  // also checks the kept output size against lcdSize_.
  if (auto work = takeWorkAside<ImageWork>(this)) {
    lcdSize_ = work->lcdSize;
    if (work->picture) selectedImage_.set(*work->picture);
    editorWork = work->editor;
  }
  buildEditor(editorWork);
  list_ = new ImageList(
      ImageListStorageIndex::user, &ImageListData::canWrite(), true,
      [](int index) { ImageListData::getInstance(ImageListStorageIndex::user).remove(index); },
      [this](int, const RasterImage& image, const QByteArray& preview) {
        QImage picture;
        picture.loadFromData(preview);
        // If the preview bytes can't be loaded, the first frame stands in for them; with no frames
        // either, the preview stays null.
        selectedImage_.set(SelectedImage{image, picture.isNull() && !image.frames.empty() ? image.frames[0].image : picture});
      },
      -1, device_, this);
  list_->setFixedWidth(list_->columnWidth());
  row_->addWidget(list_);
  pollSystemInfo();
}

ImageAssets::~ImageAssets() = default;

std::any ImageAssets::workInProgress() {
  return ImageWork{lcdSize_, selectedImage_.value(), editor_->work()};
}

// Deleting the old editor runs its destructor, which settles an upload still waiting to start.
// Without `work`, the new editor begins with default background and flips and the full screen size
// as output.
void ImageAssets::buildEditor(std::optional<ImageEditorWork> work) {
  delete editor_;
  editor_ = new ImageEditor(ImageListData::canWrite(), lcdSize_, selectedImage_,
                            [this](const DisplayData& entry) { return upload(entry); }, [this] { exportAssets(); }, this,
                            std::move(work));
  // Index 0 keeps the editor left of the list even when it is replaced later, and stretch 1 gives
  // it the spare width.
  row_->insertWidget(0, editor_, 1);
}

// An empty answer asks again after pollDelayMs; an error, or an answer lacking width or height,
// ends the polling. The timer is bound to the page, so it does not fire once the page is gone.
void ImageAssets::pollSystemInfo() {
  device_.getSystemInfo().then(this, [this](const Future<std::optional<SystemInfo>>& info) {
    QTimer::singleShot(pollDelayMs, this, [this, info] {
      if (info.hasError()) return;  // the size stays; the list loads by itself
      if (!info.result()) return pollSystemInfo();
      const auto w = info.result()->lcdWidth(), h = info.result()->lcdHeight();
      if (!w || !h) return;
      // The editor is made anew only for another screen size: one the user may be typing in
      // stays when the device confirms the size it was made for.
      if (QSize(*w, *h) != lcdSize_) {
        lcdSize_ = QSize(*w, *h);
        buildEditor();
      }
      ImageListData::getInstance(ImageListStorageIndex::user).init(device_);
    });
  });
}

// The returned future completes without an error in both cases, as failures are reported through
// showMessage_ here. The QPointer is needed because the answer may arrive after the page was
// deleted; `done` is completed even then, so the waiting editor code can finish.
Future<Unit> ImageAssets::upload(const DisplayData& entry) {
  Future<Unit> done;
  QPointer<ImageAssets> self(this);
  ImageListData::getInstance(ImageListStorageIndex::user)
      .add(entry, textsOf(this))
      .then([self, done](const Future<std::optional<QString>>& answer) {
        const std::optional<QString> message = answer.hasError() ? std::optional<QString>("Write failed") : answer.result();
        if (message && self && self->showMessage_) self->showMessage_(*message, 3000);
        done.complete(Unit{});
      });
  return done;
}

void ImageAssets::exportAssets() {
  const auto& current = ImageListData::getInstance(ImageListStorageIndex::user);
  QString product;
  try {
    product = device_.getProductName().value_or(QString());
  } catch (const std::exception&) {
    // A missing name does not stop the export; the file is then called "_displayAssets.bin".
    product.clear();
  }
  const MemoryStreamAsync* stream = current.stream();
  QByteArray bytes;
  if (stream) {
    const auto& buffer = stream->buffer();
    // This constructor copies the bytes, so the saved data no longer depends on the stream's
    // buffer. Without a stream, an empty array is saved.
    bytes = QByteArray(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size()));
  }
  try {
    FileSave::save(product + "_displayAssets.bin", bytes, this);
  } catch (const std::exception& e) {
    consolePrint(QString("Failed to save file: ") + e.what());
    if (showMessage_) showMessage_(e.what(), 3000);
  }
}

}  // namespace quvo::app
