// A thread's own object of type T: made on the thread's first use and reached afterwards through
// a plain pointer (one look-up of the thread's storage and no initialisation check per use). Once
// the thread is ending and its object is gone, it has none: get() answers null from then on.
//
//   if (Cache* cache = ThreadOwned<Cache>::get()) cache->keep(block);
//   else std::free(block);
#pragma once

namespace quvo::bridge {

template <class T>
class ThreadOwned {
 public:
  // The thread's object; null when it was not made yet or is gone.
  static T* existing() { return t_object; }
  // The thread's object, made now when there is none yet; null once it is gone.
  static T* get() {
    T* object = t_object;
    return object != nullptr ? object : make();
  }

 private:
  struct Holder {
    T value;
    ~Holder() {
      t_object = nullptr;
      t_gone = true;
    }
  };

  [[gnu::noinline]] static T* make() {
    if (t_gone) return nullptr;
    thread_local Holder owned;
    t_object = &owned.value;
    return t_object;
  }

  static constinit inline thread_local T* t_object = nullptr;
  static constinit inline thread_local bool t_gone = false;
};

}  // namespace quvo::bridge
