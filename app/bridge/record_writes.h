// Writes of one stored record of one device, one at a time and in the order they were asked for.
//
// The library runs asynchronous calls on several threads, so two writes of a record asked for in
// quick succession (a field that writes on every keystroke) could reach the device in either
// order and leave it with the older value. A write of a record asked for while another write of
// the same record is under way waits until that one is answered; each write is still sent and
// answered with its own result. Only for rows whose arguments are lent or copied: an argument
// handed over to the library must go at the call itself.
//
//   // in a QuvoDevice method: the radio record has one slot (index 0)
//   return inRecordOrder<rows::quvo_device_set_rf_config>(uuid_, 0, config);
//
// On the user-interface thread (where every Future is completed); a call made on another thread is
// passed on at once.
#pragma once

#include <QCoreApplication>
#include <QThread>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <tuple>
#include <utility>

#include "bridge/core_lib.h"

namespace quvo::app {

namespace record_writes_detail {

// A record slot of one device: the row that writes it and the index it writes.
using Slot = std::tuple<u128, std::uint32_t, std::int32_t>;

// The writes of each slot still to be sent, front first; a slot present here has a write under
// way. Never destroyed: a write still waiting at exit holds record wrappers, which must not give
// their objects back to a library that is already closed.
inline std::map<Slot, std::deque<std::function<void()>>>& waiting() {
  static auto* queues = new std::map<Slot, std::deque<std::function<void()>>>;
  return *queues;
}

// The write under way of `slot` was answered: the next one goes, or the slot is free.
inline void next(const Slot& slot) {
  auto& queues = waiting();
  auto found = queues.find(slot);
  if (found == queues.end()) return;
  if (found->second.empty()) {
    queues.erase(found);
    return;
  }
  auto send = std::move(found->second.front());
  found->second.pop_front();
  send();
}

}  // namespace record_writes_detail

template <class R, class... A>
Future<RowValue<R>> inRecordOrder(const DeviceIdText& device, std::int32_t index, const A&... args) {
  using namespace record_writes_detail;
  // The queues belong to the user-interface thread; a call from elsewhere goes as it is.
  if (QCoreApplication::instance() == nullptr || QThread::currentThread() != QCoreApplication::instance()->thread())
    return core_call<R>(device, args...);
  const Slot slot{device.value(), R::id, index};
  Future<RowValue<R>> answer;
  // The arguments are kept until the write is sent: record wrappers share their object.
  auto start = [slot, answer, device, args...] {
    core_call<R>(device, args...).then([slot, answer](const Future<RowValue<R>>& done) {
      if (done.hasError()) answer.fail(done.error());
      else answer.complete(done.result());
      next(slot);
    });
  };
  auto& queues = waiting();
  if (auto found = queues.find(slot); found != queues.end()) {
    found->second.push_back([slot, answer, start = std::move(start)] {
      try {
        start();
      } catch (...) {
        answer.fail(std::current_exception());
        next(slot);
      }
    });
    return answer;
  }
  queues.emplace(slot, std::deque<std::function<void()>>{});
  try {
    start();
  } catch (...) {
    // Nothing was sent (the arguments did not encode): the caller hears it at once, as from any
    // other call.
    queues.erase(slot);
    throw;
  }
  return answer;
}

}  // namespace quvo::app
