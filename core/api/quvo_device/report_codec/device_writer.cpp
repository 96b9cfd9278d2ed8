#include "api/quvo_device/report_codec/device_writer.h"

#include <algorithm>

namespace quvo::device {

DeviceWriter::DeviceWriter() : shared_(std::make_shared<Shared>()) {}

rt::Task<bool> DeviceWriter::acquire(std::chrono::steady_clock::duration limit) {
  {
    std::lock_guard<std::mutex> held(shared_->mutex);
    if (!shared_->busy && shared_->queue.empty()) {
      shared_->busy = true;
      co_return true;
    }
  }
  auto turn = std::make_shared<Turn>();
  auto executor = co_await asio::this_coro::executor;
  // A named awaitable: no temporary with a destructor may live inside a co_await expression.
  auto initiated = asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [shared = shared_, turn, executor, limit](auto handler) {
        auto resume = std::make_shared<decltype(handler)>(std::move(handler));
        std::unique_lock<std::mutex> held(shared->mutex);
        if (!shared->busy) {
          // Released between the first look and now.
          shared->busy = true;
          turn->granted = true;
          held.unlock();
          asio::defer(executor, [resume]() mutable { (*resume)(); });
          return;
        }
        turn->wake = [resume] {
          auto on = asio::get_associated_executor(*resume);
          asio::post(on, [resume]() mutable { (*resume)(); });
        };
        shared->queue.push_back(turn);
        turn->ticket = rt::Deadlines::instance().arm(std::chrono::steady_clock::now() + limit, [shared, turn] {
          std::function<void()> wake;
          {
            std::lock_guard<std::mutex> inner(shared->mutex);
            auto it = std::find(shared->queue.begin(), shared->queue.end(), turn);
            if (it == shared->queue.end()) return;  // granted meanwhile
            shared->queue.erase(it);
            wake = std::move(turn->wake);
          }
          wake();
        });
      },
      asio::use_awaitable);
  co_await std::move(initiated);
  co_return turn->granted;
}

void DeviceWriter::release(const std::shared_ptr<Shared>& shared) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> held(shared->mutex);
    if (shared->queue.empty()) {
      shared->busy = false;
      return;
    }
    std::shared_ptr<Turn> next = std::move(shared->queue.front());
    shared->queue.pop_front();
    rt::Deadlines::instance().disarm(next->ticket);
    next->granted = true;
    wake = std::move(next->wake);
  }
  wake();
}

}  // namespace quvo::device
