// The recorder panel beside the script code: record and stop, copy the recorded text, transfer
// it into the script editor, the mouse recording mode, the start/stop key and a read-only view
// of the recorded instructions. Closing the panel ends a recording.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "utilitys/scripts/script_recorder.h"

class QComboBox;
class QToolButton;
class QsciScintilla;

namespace quvo::app {
class SingleKeyCapture;
}

namespace quvo::app::scripts {

// What a panel hands to the one made in its place for new texts: the recorded text and the
// recorder with its recording, which goes on.
struct RecorderWork {
  QString text;
  std::shared_ptr<ScriptRecorder> recorder;
};

class ScriptRecorderWidget : public QWidget {
  Q_OBJECT

 public:
  using Transfer = std::function<void(const QString& text)>;

  explicit ScriptRecorderWidget(Transfer transfer, QWidget* parent = nullptr, std::optional<RecorderWork> work = {});
  ~ScriptRecorderWidget() override;

  QString text() const;
  // Hands the text and the recorder over: this panel no longer ends the recording when it goes.
  RecorderWork handOver();
  // Starts or stops a recording, as the record button and the start/stop key do.
  void toggle();
  // The recorder once it was made (it is made when the panel is first shown).
  const std::shared_ptr<ScriptRecorder>& recorder() const { return recorder_; }

  QToolButton* recordButton() const { return record_; }
  QToolButton* copyButton() const { return copy_; }
  QToolButton* transferButton() const { return transfer_; }
  QComboBox* mouseModeChooser() const { return mouseMode_; }
  SingleKeyCapture* startStopKeyField() const { return keyField_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void onInstr(const Instr& instr);
  void refresh();
  void takeRecorder(std::shared_ptr<ScriptRecorder> recorder);
  // The recorder's callbacks into this panel, silent once it is gone.
  ScriptRecorder::OnInstr instrCallback();
  ScriptRecorder::OnToggle toggleCallback();

  Transfer transferText_;
  std::shared_ptr<ScriptRecorder> recorder_;
  bool creating_ = false;
  bool handedOver_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QToolButton* record_;
  QToolButton* copy_;
  QToolButton* transfer_;
  QComboBox* mouseMode_;
  SingleKeyCapture* keyField_;
  QsciScintilla* view_;
};

}  // namespace quvo::app::scripts
