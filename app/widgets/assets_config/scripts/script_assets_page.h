// The scripts page of a device: the slot names in a chooser with a rename button, a toolbar (hex
// view, recorder, JSON import, save, "Auto Save", "Generate Jump Label") and the editor panel of
// the selected slot. The names are read once, when the page is made; a page made anew for new
// texts takes over the names, the editor's text and the recorder's work of the page before.
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "base/state_data.h"
#include "bridge/quvo_device.h"
#include "l10n/app_l10n.h"
#include "utilitys/scripts/save_action.h"
#include "widgets/common/kept_work.h"
#include "widgets/common/leave_guard.h"
#include "widgets/assets_config/scripts/script_assets_model.h"
#include "widgets/assets_config/scripts/script_editor.h"
#include "widgets/assets_config/scripts/script_page_hooks.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QStackedLayout;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace quvo::app::scripts {

class ScriptEditor;

class ScriptAssets : public QWidget, public LeaveGuard, public KeepsWork {
  Q_OBJECT

 public:
  ScriptAssets(QuvoDevice device, QWidget* parent = nullptr, ScriptPageHooks hooks = defaultScriptPageHooks());
  ~ScriptAssets() override;

  bool namesRead() const { return namesRead_; }
  const ScriptAssetsModel& model() const { return model_; }
  ScriptEditor* editor() const { return editor_; }
  QComboBox* slotChooser() const { return slots_; }
  QToolButton* renameButton() const { return rename_; }
  QToolButton* hexButton() const { return hex_; }
  QToolButton* recorderButton() const { return recorder_; }
  QToolButton* importButton() const { return import_; }
  QToolButton* saveButton() const { return save_; }
  QCheckBox* autoSaveBox() const { return autoSave_; }
  QCheckBox* genJmpLabelBox() const { return genJmpLabel_; }
  // The text of the message bar while it is shown; empty otherwise.
  QString message() const;

  // Shows the slot's editor, once an edit of the slot shown is saved or dropped (the user may
  // also stay on it).
  void chooseSlot(int slot);
  // An edit that is not written (an accepted program not saved, or a text that does not
  // assemble): asks to save it, drop it or stay. A Save that cannot write the program keeps the
  // page, which says why. A page whose work goes to the page made in its place asks nothing.
  bool mayLeave() override;
  std::any workInProgress() override;
  void renameSelected();
  void importJsonScript();

 private:
  void namesArrived(std::vector<StringContent> names, std::optional<ScriptEditorWork> work = {});
  void fillSlots();
  void newEditor(std::optional<ScriptEditorWork> work = {});
  // A message in the page's texts, shown for `ms` milliseconds; a page made anew for new texts
  // shows it again in them for the time left.
  using PageText = std::function<QString(const l10n::AppL10n&)>;
  void showMessage(PageText text, int ms);
  // Why a save wrote nothing, as the user reads it; empty when the page shows it already.
  PageText refusalText(const SaveRefusal& refusal) const;
  // The hex view's button is there in developer mode only, and its panel with it.
  void followDevMode();

  ScriptAssetsModel model_;
  ScriptPageHooks hooks_;
  bool namesRead_ = false;
  bool handingOver_ = false;
  QStackedLayout* stack_;
  QComboBox* slots_;
  QToolButton* rename_;
  QToolButton* hex_;
  QToolButton* recorder_;
  QToolButton* import_;
  QToolButton* save_;
  QCheckBox* autoSave_;
  QCheckBox* genJmpLabel_;
  QVBoxLayout* editorArea_;
  ScriptEditor* editor_ = nullptr;
  QLabel* messageBar_;
  QTimer* messageTimer_;
  PageText message_;  // the message shown while messageTimer_ runs
  StateListenerPtr<bool> devModeListener_;
};

}  // namespace quvo::app::scripts
