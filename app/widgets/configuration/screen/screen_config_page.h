// ScreenConfig: the screen page. Left the live mirror and, below it, the editor of the selected
// draw item; right the layer tabs with their item lists. The page's model holds the shared state
// and forces the device's screen into the layer under edit while the page is open.
#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "bridge/quvo_device.h"
#include "widgets/common/kept_work.h"
#include "widgets/configuration/screen/screen_config_model.h"

class QVBoxLayout;

namespace quvo::app {

class LcdDataConfiguration;
class ScreenOptions;
class ScreenStream;

// What a screen page carries over to the page made in its place: the layer and item under edit,
// each layer's remembered item, and the caret of the text being typed.
struct ScreenWork {
  ScreenLayer layer = ScreenLayer::main;
  std::optional<int> selected;
  std::map<ScreenLayer, int> remembered;
  std::optional<int> textCaret;
};

class ScreenConfig : public QWidget, public KeepsWork {
  Q_OBJECT

 public:
  ScreenConfig(QuvoDevice device, std::function<void()> configChanged, QWidget* parent = nullptr,
               std::unique_ptr<ScreenTimer> timer = {}, ScreenConfigModel::Clock clock = {});
  ~ScreenConfig() override;

  ScreenConfigModel& model() { return model_; }
  ScreenOptions* options() const { return options_; }
  ScreenStream* stream() const { return stream_; }
  LcdDataConfiguration* editor() const { return editor_; }
  // The text typed and not sent goes to the device first; the rest is this page's state.
  std::any workInProgress() override;

 private:
  void showEditor();
  // The editor's text, typed and not sent yet, goes to the device.
  void finishEditing();
  // Puts the settings back and waits (at most 2 s) until the device has answered.
  void leaveAndSettle();

  ScreenConfigModel model_;
  QVBoxLayout* left_ = nullptr;
  QLabel* loading_ = nullptr;
  QLabel* noLayer_ = nullptr;
  ScreenStream* stream_ = nullptr;
  LcdDataConfiguration* editor_ = nullptr;
  ScreenOptions* options_ = nullptr;
  StateListenerPtr<LcdDrawData> selection_;
  int saveHook_ = 0;
};

}  // namespace quvo::app
