/*
 * Keeps one process-wide sink, empty until set, and hands each notice to it on the caller's
 * thread.
 */
#include "base/user_notice.h"

#include <utility>

namespace quvo::app {

namespace {
UserNoticeSink& sink() {
  static UserNoticeSink current;
  return current;
}
}  // namespace

void setUserNoticeSink(UserNoticeSink next) { sink() = std::move(next); }

void showUserNotice(const QString& text, int milliseconds) {
  if (sink()) sink()(text, milliseconds);
}

}  // namespace quvo::app
