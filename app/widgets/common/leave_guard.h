// A page that may hold work not yet saved is asked before it is left: another page is chosen,
// the device closed or the window closed.
#pragma once

class QWidget;

namespace quvo::app {

class LeaveGuard {
 public:
  virtual ~LeaveGuard() = default;
  // Whether the page may go now. It may ask the user first (save, discard or stay) and save.
  virtual bool mayLeave() = 0;
};

// Asks every guard among `root` and its descendants, until one refuses; true without a root.
bool mayLeave(QWidget* root);

}  // namespace quvo::app
