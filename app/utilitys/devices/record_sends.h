// OrderedSends whose queued sends outlive their owner: a page that is closed right after an edit
// still sends that edit (and, on the screen page, the settings it puts back). Each start should
// capture what it sends by value (record wrappers share the record).
//
//   sends.post(slot, [device, text](auto answered) { device.setString(slot, text.deepClone()).then(...answered); });
#pragma once

#include <memory>
#include <utility>

#include "utilitys/led/ordered_sends.h"

namespace quvo::app {

class RecordSends {
 public:
  void post(int key, OrderedSends::Start start, OrderedSends::Answered onAnswered = {}) {
    // A send holds the queue until it is answered: the answer runs the send queued after it and
    // its waiters, also once the owner is gone.
    sends_->post(key,
                 [keep = sends_, start = std::move(start)](OrderedSends::Answered answered) {
                   start([keep, answered = std::move(answered)] { answered(); });
                 },
                 std::move(onAnswered));
  }

 private:
  std::shared_ptr<OrderedSends> sends_ = std::make_shared<OrderedSends>();
};

}  // namespace quvo::app
