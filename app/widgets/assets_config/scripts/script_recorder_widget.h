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
class QLineEdit;
class QToolButton;
class QsciScintilla;

namespace quvo::app::scripts {

class ScriptRecorderWidget : public QWidget {
  Q_OBJECT

 public:
  using Transfer = std::function<void(const QString& text)>;
  using CaptureKey = std::function<std::optional<int>(QWidget*)>;

  ScriptRecorderWidget(Transfer transfer, CaptureKey captureKey, QWidget* parent = nullptr);
  ~ScriptRecorderWidget() override;

  QString text() const;
  // Starts or stops a recording, as the record button and the start/stop key do.
  void toggle();
  // The recorder once it was made (it is made when the panel is first shown).
  const std::shared_ptr<ScriptRecorder>& recorder() const { return recorder_; }

  QToolButton* recordButton() const { return record_; }
  QToolButton* copyButton() const { return copy_; }
  QToolButton* transferButton() const { return transfer_; }
  QComboBox* mouseModeChooser() const { return mouseMode_; }
  QLineEdit* startStopKeyField() const { return keyField_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void onInstr(const Instr& instr);
  void refresh();

  Transfer transferText_;
  CaptureKey captureKey_;
  std::shared_ptr<ScriptRecorder> recorder_;
  bool creating_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  QToolButton* record_;
  QToolButton* copy_;
  QToolButton* transfer_;
  QComboBox* mouseMode_;
  QLineEdit* keyField_;
  QsciScintilla* view_;
};

// The name of a key code as the start/stop key field shows it ("hidkey_F9").
QString startStopKeyName(int code);

}  // namespace quvo::app::scripts
