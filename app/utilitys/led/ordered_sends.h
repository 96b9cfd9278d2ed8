// Sends to one device record, one at a time, and of the sends that queued up meanwhile only the
// last. QuvoDevice already keeps the writes of a record in order; this spares the device the
// states in between: each start takes its copy of the record when it runs, so quick edits send
// the latest state once the send before was answered, and a page can wait for that answer.
//
//   sends.post(index, [=](auto answered) { device.setAmbientLed(index, led.deepClone()).then(answered); });
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace quvo::app {

class OrderedSends {
 public:
  using Answered = std::function<void()>;
  // Starts one send and calls `answered` once the device answered it (or the call failed).
  using Start = std::function<void(Answered answered)>;

  // `onAnswered` runs when this send, or the later one that replaced it, was answered.
  void post(int key, Start start, Answered onAnswered = {}) {
    Slot& slot = (*slots_)[key];
    if (!slot.busy) {
      slot.busy = true;
      if (onAnswered) slot.waiters.push_back(std::move(onAnswered));
      run(slots_, key, std::move(start));
      return;
    }
    slot.next = std::move(start);
    if (onAnswered) slot.nextWaiters.push_back(std::move(onAnswered));
  }

 private:
  struct Slot {
    bool busy = false;
    Start next;
    std::vector<Answered> waiters;
    std::vector<Answered> nextWaiters;
  };
  using Slots = std::map<int, Slot>;

  static void run(const std::shared_ptr<Slots>& table, int key, Start start) {
    std::weak_ptr<Slots> weak = table;
    start([weak, key] {
      const std::shared_ptr<Slots> alive = weak.lock();
      if (!alive) return;
      Slot& slot = (*alive)[key];
      std::vector<Answered> waiters = std::move(slot.waiters);
      slot.waiters.clear();
      if (slot.next) {
        Start next = std::move(slot.next);
        slot.next = nullptr;
        slot.waiters = std::move(slot.nextWaiters);
        slot.nextWaiters.clear();
        run(alive, key, std::move(next));
      } else {
        slot.busy = false;
      }
      for (Answered& w : waiters) w();
    });
  }

  std::shared_ptr<Slots> slots_ = std::make_shared<Slots>();
};

}  // namespace quvo::app
