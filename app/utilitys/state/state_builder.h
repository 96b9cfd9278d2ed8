// A widget whose contents are rebuilt from a StateData. It subscribes when it is made (a present
// value therefore marks it at once) and cancels when it is destroyed. A notification marks it for
// rebuild; the rebuild runs from the event loop, coalesced, and never after the widget is gone.
// Building reads the value current at build time, not the notified one.
//
//   auto* view = new StateBuilder<int>(count, [](QWidget* parent, const std::optional<int>& v,
//                                                StateListener<int>&) {
//     return new QLabel(QString::number(v.value_or(0)), parent);
//   });
#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

#include "base/state_data.h"

class QVBoxLayout;

namespace quvo::app {

class StateBuilderBase : public QWidget {
  Q_OBJECT

 public:
  explicit StateBuilderBase(QWidget* parent);

  // Schedules a rebuild from the event loop; several marks before it runs give one rebuild.
  void markNeedsBuild();
  bool needsBuild() const { return dirty_; }
  int buildCount() const { return builds_; }
  QWidget* child() const { return child_; }

 protected:
  bool event(QEvent* event) override;
  // Replaces the child by a fresh result of build().
  void rebuild();
  virtual QWidget* build() = 0;

 private:
  QVBoxLayout* layout_;
  QWidget* child_ = nullptr;
  bool dirty_ = false;
  int builds_ = 0;
};

template <class T>
class StateBuilder final : public StateBuilderBase {
 public:
  using Builder = std::function<QWidget*(QWidget* parent, const std::optional<T>& value, StateListener<T>& listener)>;
  using Condition = std::function<bool(const std::optional<T>& value)>;

  StateBuilder(StateData<T>& stateData, Builder builder, Condition condition = {}, QWidget* parent = nullptr)
      : StateBuilderBase(parent), stateData_(stateData), builder_(std::move(builder)), condition_(std::move(condition)) {
    listener_ = stateData_.listen([this](const std::optional<T>& value) {
      if (condition_ && !condition_(value)) return;
      markNeedsBuild();
    });
    rebuild();
  }
  ~StateBuilder() override { listener_->cancel(); }

 protected:
  QWidget* build() override { return builder_(this, stateData_.value(), *listener_); }

 private:
  StateData<T>& stateData_;
  Builder builder_;
  Condition condition_;
  StateListenerPtr<T> listener_;
};

}  // namespace quvo::app
