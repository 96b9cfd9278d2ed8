// ImageAssets: the images page: the image editor beside the list of the pictures in the device's
// user storage. An upload is appended to the storage; a list item can be taken back into the
// editor or removed; in developer mode the storage's bytes can be saved to a file.
#pragma once

#include <QWidget>

#include <functional>

#include "bridge/quvo_device.h"
#include "widgets/assets_config/images/image_editor.h"
#include "widgets/common/kept_work.h"

class QHBoxLayout;

namespace quvo::app {

class ImageList;

// What an images page carries over to the page made in its place: the screen size it knew, the
// picture in the editor and what the user did with it.
struct ImageWork {
  QSize lcdSize;
  std::optional<SelectedImage> picture;
  ImageEditorWork editor;
};

class ImageAssets : public QWidget, public KeepsWork {
  Q_OBJECT

 public:
  // `showMessage` shows an upload error for the given milliseconds (the message bar).
  ImageAssets(QuvoDevice device, std::function<void(const QString&, int)> showMessage, QWidget* parent = nullptr);
  ~ImageAssets() override;

  ImageEditor* editor() const { return editor_; }
  ImageList* list() const { return list_; }
  QSize lcdSize() const { return lcdSize_; }
  StateData<SelectedImage>& selectedImage() { return selectedImage_; }
  std::any workInProgress() override;
  // The developer-mode export: "<product>_displayAssets.bin" with the storage's last-read bytes.
  void exportAssets();
  // The size poll waits this long after each answer (1 s; tests shorten it).
  static inline int pollDelayMs = 1000;

 private:
  void pollSystemInfo();
  void buildEditor(std::optional<ImageEditorWork> work = {});
  Future<Unit> upload(const DisplayData& entry);

  QuvoDevice device_;
  std::function<void(const QString&, int)> showMessage_;
  QSize lcdSize_{160, 80};
  StateData<SelectedImage> selectedImage_;
  QHBoxLayout* row_ = nullptr;
  ImageEditor* editor_ = nullptr;
  ImageList* list_ = nullptr;
};

}  // namespace quvo::app
