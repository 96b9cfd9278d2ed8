/*
 * Prepares a picture for upload, with the state held in ImageEditor and shared by reference with
 * its toolbar and canvas. A picked file is decoded on a worker thread and put into selectedImage_,
 * whose listener stores it in shown_ and calls rebuild(); background and flip changes end in
 * rebuild() as well. uploadImage() waits briefly, then clips, encodes and passes the entry to the
 * onImageEditDone_ callback. canWrite_ is off from the click until that chain ends, and the
 * destructor settles an upload that is still waiting.
 */
#include "widgets/assets_config/images/image_editor.h"

#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "assets/app_icons.h"
#include "app_settings.h"
#include "base/console.h"
#include "utilitys/img_codec/image_assets_codec.h"
#include "utilitys/img_codec/image_process.h"
#include "widgets/assets_config/images/canvas_viewer.h"
#include "widgets/common/color_picker/color_picker.h"
#include "widgets/common/flow_layout.h"
#include "widgets/common/number_options.h"
#include "widgets/keyboard/texts_of.h"

namespace quvo::app {

namespace {

QToolButton* toolButton(const QString& icon, const QString& tip, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setIcon(appIcon(icon));
  b->setText(tip);
  b->setToolTip(tip);
  b->setFixedSize(40, 40);
  return b;
}

}  // namespace

// The two number fields and outputSize_ update each other: an edit writes the size, and the
// listener at the end brings outside changes back into the fields.
ImageEditorToolBar::ImageEditorToolBar(QSize lcdSize, StateData<QSize>& outputSize, Handlers handlers, QWidget* parent,
                                       QColor background)
    : QWidget(parent), outputSize_(outputSize), handlers_(std::move(handlers)) {
  setObjectName("ImageEditorToolBar");
  auto* flow = new FlowLayout(this, 8, 8);
  const auto t = textsOf(this);
  auto* open = toolButton("document-open", t.open_image_file(), this);
  connect(open, &QToolButton::clicked, this, [this] { this->open(); });
  controls_.push_back(open);
  const QSize start = outputSize_.value().value_or(QSize());
  width_ = new NumberOptions(start.width(), t.width(), [this](std::int64_t w) {
    // The other dimension is read at the time of the edit, since it may have changed elsewhere:
    // with 160 x 80 stored, typing width 100 gives 100 x 80. listener_ is also read then, because
    // it is assigned only at the end of this constructor.
    const QSize old = outputSize_.value().value_or(QSize());
    outputSize_.set(QSize(int(w), old.height()), {listener_});
  }, NumberRange{1, lcdSize.width()}, {}, this);
  height_ = new NumberOptions(start.height(), t.height(), [this](std::int64_t h) {
    const QSize old = outputSize_.value().value_or(QSize());
    outputSize_.set(QSize(old.width(), int(h)), {listener_});
  }, NumberRange{1, lcdSize.height()}, {}, this);
  // 40 high; wider than 120 to hold the caption inside the field's outline in every language.
  width_->setFixedSize(140, 40);
  height_->setFixedSize(140, 40);
  controls_.push_back(width_);
  controls_.push_back(height_);
  auto* color = new ColorPicker(t.background_color(), background.rgb() | 0xFF000000u, false, [this](quint32 argb) {
    if (handlers_.onBackgroundColorChanged) handlers_.onBackgroundColorChanged(argb);
  }, this);
  color->setFixedSize(140, 40);
  controls_.push_back(color);
  auto* flipH = toolButton("object-flip-horizontal", t.flip_horizontal(), this);
  connect(flipH, &QToolButton::clicked, this, [this] { if (handlers_.onFlipHorizontal) handlers_.onFlipHorizontal(); });
  controls_.push_back(flipH);
  auto* flipV = toolButton("object-flip-vertical", t.flip_vertical(), this);
  connect(flipV, &QToolButton::clicked, this, [this] { if (handlers_.onFlipVertical) handlers_.onFlipVertical(); });
  controls_.push_back(flipV);
  // Checked once, so a later change of the mode shows up only in a newly built toolbar.
  if (AppSettings::devMode) {
    auto* download = toolButton("document-save", t.downloadText(), this);
    connect(download, &QToolButton::clicked, this, [this] { if (handlers_.onExport) handlers_.onExport(); });
    controls_.push_back(download);
  }
  // The order of controls_ is the order on screen.
  for (QWidget* w : controls_) flow->addWidget(w);
  listener_ = outputSize_.listen([this](const std::optional<QSize>& s) {
    if (!s) return;
    // A field that already shows the value is left alone, so a change to one dimension does not
    // rewrite the other field.
    if (width_->value() != s->width()) width_->setValue(s->width());
    if (height_->value() != s->height()) height_->setValue(s->height());
  });
}

// The listener captures `this` and writes to the fields, so it must not stay registered after the
// toolbar is gone.
ImageEditorToolBar::~ImageEditorToolBar() { listener_->cancel(); }

void ImageEditorToolBar::open() {
  const QString path = choosePath ? choosePath(this)
                                  : QFileDialog::getOpenFileName(this, QString(), QString(),
                                                                 "Images (*.bmp *.gif *.jpeg *.jpg *.png)");
  QFile file(path);
  // Cancelling and an unreadable file end alike: the handler is not called and the current picture
  // stays.
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    consolePrint("Can't read file or canceled");
    return;
  }
  if (handlers_.onImagePicked) handlers_.onImagePicked(file.readAll());
}

ImageEditor::ImageEditor(StateData<bool>& canWrite, QSize lcdSize, StateData<SelectedImage>& selectedImage,
                         OnDone onImageEditDone, std::function<void()> onExport, QWidget* parent,
                         std::optional<ImageEditorWork> work)
    : QWidget(parent), canWrite_(canWrite), lcdSize_(lcdSize), selectedImage_(selectedImage),
      onImageEditDone_(std::move(onImageEditDone)) {
  setObjectName("ImageEditor");
  // The full screen size is the default, and a kept size replaces it only if both sides lie within
  // 1 and the screen's. A kept 160 x 100 on a 160 x 80 screen is dropped, leaving 160 x 80.
  outputSize_.set(lcdSize_);
  if (work) {
    if (work->outputSize.width() >= 1 && work->outputSize.width() <= lcdSize_.width() && work->outputSize.height() >= 1 &&
        work->outputSize.height() <= lcdSize_.height()) {
      outputSize_.set(work->outputSize);
    }
    backgroundColor_ = work->backgroundColor;
    flipHorizontal_ = work->flipHorizontal;
    flipVertical_ = work->flipVertical;
    encodedLength_ = work->encodedLength;
    // Held back because the canvas that needs it does not exist until the first picture is shown.
    restoreEdit_ = work->editResult;
  }
  layout_ = new QVBoxLayout(this);
  ImageEditorToolBar::Handlers handlers;
  handlers.onImagePicked = [this](const QByteArray& bytes) { onImagePicked(bytes); };
  handlers.onBackgroundColorChanged = [this](quint32 argb) {
    // Forces the background opaque: 0x00123456 becomes 0xFF123456.
    backgroundColor_ = QColor::fromRgba(argb | 0xFF000000u);
    rebuild();
  };
  handlers.onFlipHorizontal = [this] {
    flipHorizontal_ = !flipHorizontal_;
    rebuild();
  };
  handlers.onFlipVertical = [this] {
    flipVertical_ = !flipVertical_;
    rebuild();
  };
  handlers.onExport = std::move(onExport);
  // Created after the kept work is applied, as the toolbar takes its starting numbers and colour
  // from outputSize_ and backgroundColor_.
  toolBar_ = new ImageEditorToolBar(lcdSize_, outputSize_, std::move(handlers), this, backgroundColor_);
  layout_->addWidget(toolBar_);
  work_ = new QWidget(this);
  auto* workLayout = new QVBoxLayout(work_);
  workLayout->setContentsMargins(0, 0, 0, 0);
  hint_ = new QLabel(textsOf(this).no_image(), work_);
  hint_->setAlignment(Qt::AlignCenter);
  workLayout->addWidget(hint_);
  layout_->addWidget(work_, 1);
  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  sizeLabel_ = new QLabel(this);
  bottom->addWidget(sizeLabel_);
  upload_ = new QPushButton(appIcon("document-save"), textsOf(this).upload(), this);
  connect(upload_, &QPushButton::clicked, this, [this] { uploadImage(); });
  bottom->addWidget(upload_);
  layout_->addLayout(bottom);
  // The button follows canWrite_, which uploadImage() itself switches; an unset value counts as
  // not writable.
  canWriteListener_ = canWrite_.listen([this](const std::optional<bool>& on) { upload_->setEnabled(on.value_or(false)); });
  imageListener_ = selectedImage_.listen([this](const std::optional<SelectedImage>& pair) {
    // An unset selection is ignored, so the last picture remains on the canvas.
    if (!pair) return;
    shown_ = *pair;
    rebuild();
  });
  // Fills in the size label even when there is no picture yet.
  rebuild();
}

// Listeners are cancelled first so that setting canWrite_ below does not call back into an editor
// being destroyed.
ImageEditor::~ImageEditor() {
  imageListener_->cancel();
  canWriteListener_->cancel();
  // An upload that had not started yet ends here: uploads and removals are allowed again.
  if (pendingUpload_) {
    canWrite_.set(true);
    pendingUpload_->complete(Unit{});
  }
}

// The label is updated before the early return, so it is right without a picture too. The canvas
// is created with the first picture and reused afterwards, which keeps its references to
// outputSize_ and editResult_ in one place.
void ImageEditor::rebuild() {
  sizeLabel_->setText(textsOf(this).image_size_in_device() + " " + QString::number(encodedLength_) + " bytes");
  if (!shown_) return;
  hint_->hide();
  const QSizeF imageSize(shown_->image.width(), shown_->image.height());
  if (!canvas_) {
    canvas_ = new CanvasViewer(shown_->preview, imageSize, QSizeF(lcdSize_), outputSize_, editResult_, backgroundColor_,
                               flipHorizontal_, flipVertical_, work_);
    canvas_->setFrameShape(QFrame::Box);
    work_->layout()->addWidget(canvas_);
    if (restoreEdit_) canvas_->restore(*restoreEdit_);
    // Used up after one restore, so the kept placement applies to the first picture alone and not
    // to later ones.
    restoreEdit_.reset();
  } else {
    canvas_->setPicture(shown_->preview, imageSize);
    canvas_->setLook(backgroundColor_, flipHorizontal_, flipVertical_);
  }
}

ImageEditorWork ImageEditor::work() const {
  return ImageEditorWork{outputSize_.value().value_or(lcdSize_), editResult_, backgroundColor_, flipHorizontal_,
                         flipVertical_, encodedLength_};
}

// The worker gets its own copy of the byte array and touches no member; the result is applied in
// the finished handler on the editor's thread. If decoding fails, or the picture has no frames or
// no area, the answer is false and selectedImage_ stays as it was.
Future<bool> ImageEditor::onImagePicked(const QByteArray& bytes) {
  Future<bool> taken;
  auto* watcher = new QFutureWatcher<std::optional<SelectedImage>>(this);
  // Connected before setFuture(), since a quick decode could otherwise finish before anyone
  // listens.
  connect(watcher, &QFutureWatcher<std::optional<SelectedImage>>::finished, this, [this, watcher, taken] {
    const std::optional<SelectedImage> decoded = watcher->result();
    watcher->deleteLater();
    if (!decoded) {
      consolePrint("Failed to decode image");
      taken.complete(false);
      return;
    }
    selectedImage_.set(*decoded);
    taken.complete(true);
  });
  // QImageReader refuses pictures above its allocation limit: those fail like any undecodable file.
  watcher->setFuture(QtConcurrent::run([bytes]() -> std::optional<SelectedImage> {
    auto image = RasterImage::fromData(bytes);
    if (!image || image->frames.empty() || image->width() < 1 || image->height() < 1) return std::nullopt;
    return SelectedImage{*image, image->frames.front().image};
  }));
  return taken;
}

// Completes in every outcome, with failures going to the console, so the future does not tell
// whether the upload worked.
Future<Unit> ImageEditor::uploadImage() {
  Future<Unit> finished;
  // Set before the delay, so the button is already disabled while the upload waits.
  canWrite_.set(false);
  // Marks the waiting phase. If the editor is deleted in it, the timer bound to `this` does not
  // fire, and the destructor completes this future instead.
  pendingUpload_ = finished;
  QPointer<ImageEditor> self(this);
  QTimer::singleShot(uploadDelayMs, this, [self, finished] {
    // From here on done() is responsible for finishing. `self` is valid at this point because the
    // timer is bound to the editor, but done() may run much later and so checks it again.
    self->pendingUpload_.reset();
    auto done = [self, finished] {
      if (self) self->canWrite_.set(true);
      finished.complete(Unit{});
    };
    const auto& pair = self->selectedImage_.value();
    const auto& r = self->editResult_;
    // The rectangles are optional and are needed for clipping; without them, or without a frame,
    // the upload ends here.
    if (!pair || pair->image.frames.empty() || !r.imageRect || !r.clipRect) {
      consolePrint("Failed to clip image");
      return done();
    }
    // Clips the full picture with its frames, not the preview shown on the canvas.
    const RasterImage clipped = ImageProcess::clipImage(pair->image, *r.imageRect, *r.clipRect, self->backgroundColor_,
                                                        self->flipHorizontal_, self->flipVertical_, r.rotation);
    if (clipped.frames.empty()) {
      consolePrint("Failed to clip image");
      return done();
    }
    const auto entry = ImageAssetsCodec::encodeDisplayData(clipped);
    if (!entry) {
      consolePrint("Failed to encode image");
      return done();
    }
    // The label shows the encoded length before the hand-over, so it appears even if the write
    // fails later.
    self->encodedLength_ = entry->len();
    self->rebuild();
    if (!self->onImageEditDone_) return done();
    // The answer is not looked at: an error also ends the upload and turns canWrite_ back on.
    self->onImageEditDone_(*entry).then([done](const Future<Unit>&) {
      consolePrint("onImageEditDone");
      done();
    });
  });
  return finished;
}

}  // namespace quvo::app
