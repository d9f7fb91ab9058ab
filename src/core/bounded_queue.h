// A bounded first-in first-out queue shared between threads: background jobs post their
// results and the editor's loop polls without waiting (capacities 1, 2 or 4 there).
// Every operation is thread-safe; the lock is held only to move one element.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace tv {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity < 1 ? 1 : capacity) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // Appends value when there is room; false (value dropped) when the queue is full.
  bool TryPush(T value) {
    {
      std::lock_guard lock(mu_);
      if (items_.size() >= capacity_) return false;
      items_.push_back(std::move(value));
    }
    notEmpty_.notify_one();
    return true;
  }

  // Waits for room, then appends value. For worker threads only, never the editor's loop.
  void Push(T value) {
    {
      std::unique_lock lock(mu_);
      notFull_.wait(lock, [&] { return items_.size() < capacity_; });
      items_.push_back(std::move(value));
    }
    notEmpty_.notify_one();
  }

  // The oldest element, or none when the queue is empty; never waits.
  std::optional<T> TryPop() {
    std::optional<T> out;
    {
      std::lock_guard lock(mu_);
      if (items_.empty()) return std::nullopt;
      out.emplace(std::move(items_.front()));
      items_.pop_front();
    }
    notFull_.notify_one();
    return out;
  }

  // Waits for an element and removes it.
  T Pop() {
    std::unique_lock lock(mu_);
    notEmpty_.wait(lock, [&] { return !items_.empty(); });
    T out = std::move(items_.front());
    items_.pop_front();
    lock.unlock();
    notFull_.notify_one();
    return out;
  }

  size_t Size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }
  size_t Capacity() const { return capacity_; }

 private:
  const size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable notEmpty_, notFull_;
  std::deque<T> items_;
};

}  // namespace tv
