// ImageEditor: turns a picture (opened from a file, or taken from the device's list) into one
// display-assets entry of the chosen size: the picture is placed under the clip rectangle on the
// canvas, mirrored, given a background and, on Upload, cut out (ImageProcess::clipImage),
// encoded and handed to the page. ImageEditorToolBar is the row of controls above the canvas.
#pragma once

#include <QByteArray>
#include <QFutureWatcher>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "bridge/future.h"
#include "bridge/records.h"
#include "utilitys/img_codec/raster_image.h"
#include "base/state_data.h"
#include "widgets/assets_config/images/canvas_model.h"

class QVBoxLayout;

namespace quvo::app {

class CanvasViewer;
class NumberOptions;

struct SelectedImage {
  RasterImage image;
  QImage preview;
};

// What the user set in an editor, for an editor made in its place: the output size, where the
// picture lies under the clip, the background and the flips, and the last upload's length.
struct ImageEditorWork {
  QSize outputSize;
  ImageEditResault editResult;
  QColor backgroundColor = Qt::black;
  bool flipHorizontal = false, flipVertical = false;
  std::uint32_t encodedLength = 0;
};

class ImageEditorToolBar : public QWidget {
  Q_OBJECT

 public:
  struct Handlers {
    std::function<void(const QByteArray&)> onImagePicked;
    std::function<void(quint32 argb)> onBackgroundColorChanged;
    std::function<void()> onFlipHorizontal, onFlipVertical, onExport;
  };

  // The background colour field starts at `background`.
  ImageEditorToolBar(QSize lcdSize, StateData<QSize>& outputSize, Handlers handlers, QWidget* parent = nullptr,
                     QColor background = Qt::black);
  ~ImageEditorToolBar() override;

  // The controls in order (six, seven in developer mode).
  const std::vector<QWidget*>& controls() const { return controls_; }
  NumberOptions* widthField() const { return width_; }
  NumberOptions* heightField() const { return height_; }
  // The open-file dialog (path, empty when cancelled); tests replace it.
  static inline std::function<QString(QWidget*)> choosePath;
  void open();

 private:
  StateData<QSize>& outputSize_;
  Handlers handlers_;
  std::vector<QWidget*> controls_;
  NumberOptions* width_ = nullptr;
  NumberOptions* height_ = nullptr;
  StateListenerPtr<QSize> listener_;
};

class ImageEditor : public QWidget {
  Q_OBJECT

 public:
  using OnDone = std::function<Future<Unit>(const DisplayData&)>;

  // `work`: what an editor made before this one held (a page made anew for new texts).
  ImageEditor(StateData<bool>& canWrite, QSize lcdSize, StateData<SelectedImage>& selectedImage, OnDone onImageEditDone,
              std::function<void()> onExport, QWidget* parent = nullptr, std::optional<ImageEditorWork> work = {});
  ~ImageEditor() override;

  ImageEditorToolBar* toolBar() const { return toolBar_; }
  CanvasViewer* canvas() const { return canvas_; }
  QPushButton* uploadButton() const { return upload_; }
  QLabel* sizeLabel() const { return sizeLabel_; }
  StateData<QSize>& outputSize() { return outputSize_; }
  ImageEditResault& editResult() { return editResult_; }
  bool flipHorizontal() const { return flipHorizontal_; }
  bool flipVertical() const { return flipVertical_; }
  QColor backgroundColor() const { return backgroundColor_; }
  ImageEditorWork work() const;
  // The handler of the toolbar's Open: decodes on a worker thread; the answer says whether a
  // picture was taken.
  Future<bool> onImagePicked(const QByteArray& bytes);
  // Upload: clip, encode, hand over; `canWrite` is false while it runs.
  Future<Unit> uploadImage();
  // Upload's wait before clipping (300 ms; tests shorten it).
  static inline int uploadDelayMs = 300;

 private:
  void rebuild();

  StateData<bool>& canWrite_;
  std::optional<Future<Unit>> pendingUpload_;  // an upload waiting for its start
  QSize lcdSize_;
  StateData<SelectedImage>& selectedImage_;
  OnDone onImageEditDone_;
  StateData<QSize> outputSize_{QSize(0, 0)};
  ImageEditResault editResult_;
  QColor backgroundColor_ = Qt::black;
  bool flipHorizontal_ = false, flipVertical_ = false;
  std::uint32_t encodedLength_ = 0;
  std::optional<SelectedImage> shown_;
  std::optional<ImageEditResault> restoreEdit_;  // for the canvas, once it is made

  QVBoxLayout* layout_ = nullptr;
  ImageEditorToolBar* toolBar_ = nullptr;
  QWidget* work_ = nullptr;
  QLabel* hint_ = nullptr;
  CanvasViewer* canvas_ = nullptr;
  QLabel* sizeLabel_ = nullptr;
  QPushButton* upload_ = nullptr;
  StateListenerPtr<SelectedImage> imageListener_;
  StateListenerPtr<bool> canWriteListener_;
};

}  // namespace quvo::app
