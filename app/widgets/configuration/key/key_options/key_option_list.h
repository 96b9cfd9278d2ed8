// KeyOptionList: the editor of the selected keys' bindings on the shown fn layer. A header with
// the first key's index, the key-mode drop-down, for script modes the script selector, then one
// editor per argument of the mode at running byte offsets. Every change is written into all
// selected keys at once and reported to the page, which sends them to the device.
#pragma once

#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/core_lib.h"
#include "bridge/quvo_device.h"
#include "bridge/records.h"
#include "utilitys/keys/param_parser.h"
#include "widgets/configuration/key/key_page_host.h"

namespace quvo::app {

// A selected key: its index and its binding on the shown layer (a view into the key's record).
using SelectedKey = std::pair<int, KeyData>;
using SelectedKeyList = std::vector<SelectedKey>;

class KeyOptionList : public QWidget {
  Q_OBJECT

 public:
  KeyOptionList(SelectedKeyList keys, QStringList scriptNames, std::function<void(const SelectedKeyList&)> onChanged,
                KeyPageHost& host, std::optional<QuvoDevice> device, QWidget* parent = nullptr);

  // The mode shown: the keys' common mode, -1 when they differ or the device may not use it.
  int shownMode() const { return mode_; }
  // The controls below the header, in order (drop-downs, editors, texts).
  const std::vector<QWidget*>& editors() const { return editors_; }
  // The first editor of this class, or none.
  template <class W>
  W* editor(int nth = 0) const {
    for (QWidget* w : editors_) {
      if (auto* hit = dynamic_cast<W*>(w); hit && nth-- == 0) return hit;
    }
    return nullptr;
  }

  // Writes `values` from value byte `offset` into every key; refused (false, nothing changed,
  // nothing called) when they would reach past byte 3.
  bool writeData(const std::vector<int>& values, int offset);
  // Chooses a mode as the mode drop-down does.
  void chooseMode(int mode);
  void chooseScript(int script);
  // Builds the controls again from the keys' bytes.
  void rebuild();

 private:
  void buildWidgets();
  QWidget* buildModeList(int m);
  // The script selector and the definition of the script's arguments.
  std::pair<QWidget*, std::optional<ParamParseResult>> buildScriptOptions(int m);
  void buildOptionsByArgs(const ParamParseResult& definition, int m);
  std::pair<QWidget*, int> buildWidgetByParam(const ParamOption& option, int offset, int m);
  std::int64_t readValue(int offset, int bytes, bool isSigned) const;
  void add(QWidget* widget);

  SelectedKeyList keys_;
  QStringList scriptNames_;
  std::function<void(const SelectedKeyList&)> onChanged_;
  KeyPageHost& host_;
  std::optional<QuvoDevice> device_;
  int mode_ = -1;
  QVBoxLayout* column_;
  QWidget* body_ = nullptr;
  std::vector<QWidget*> editors_;
};

}  // namespace quvo::app
