// Work in progress that a page carries over when it is made anew for new texts (a change of
// language or text mode): what the user typed, drew or placed there and has not sent or stored
// yet. The shell sets the work of the page it is about to replace aside; the page made in its place
// takes it in its constructor.
//
//   class Page : public QWidget, public KeepsWork {
//     std::any workInProgress() override { return PageWork{...}; }
//   };
//   Page::Page(QWidget* parent) : QWidget(parent) {
//     if (auto work = takeWorkAside<PageWork>(this)) restore(*work);
//   }
#pragma once

#include <any>
#include <optional>
#include <typeindex>
#include <typeinfo>

class QObject;
class QWidget;

namespace quvo::app {

class KeepsWork {
 public:
  virtual ~KeepsWork() = default;
  // What the page holds and would lose if it were made anew now; empty when nothing.
  virtual std::any workInProgress() = 0;
};

// Before `page` is made anew below `owner`: the work of every KeepsWork in `page` and below it is
// set aside, each under the type of its work (a later one of a type replaces an earlier one). It
// waits for the page made next, until the old page is deleted and the calls queued before that
// have run.
void setWorkAside(QWidget* page, QObject* owner);

namespace detail {
std::any takeWorkAside(const QWidget* page, std::type_index type);
}

// The work of type T set aside by a page below an ancestor of `page` (made with its parent), taken
// once; none when there is none.
template <class T>
std::optional<T> takeWorkAside(const QWidget* page) {
  std::any work = detail::takeWorkAside(page, std::type_index(typeid(T)));
  if (const T* kept = std::any_cast<T>(&work)) return *kept;
  return std::nullopt;
}

}  // namespace quvo::app
