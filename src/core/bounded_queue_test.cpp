/*
 * Tests BoundedQueue on one thread for its capacity limit and first-in first-out order, then
 * across threads with three blocking producers against one polling consumer, and last with a
 * waiting Pop.
 */
#include "core/bounded_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tv {
namespace {

TEST(BoundedQueueTest, NonBlockingPushAndPopRespectCapacity) {
  for (size_t cap : {1u, 2u, 4u}) {
    BoundedQueue<std::string> q(cap);
    EXPECT_FALSE(q.TryPop());
    for (size_t i = 0; i < cap; ++i) EXPECT_TRUE(q.TryPush(std::to_string(i)));
    EXPECT_FALSE(q.TryPush("overflow"));
    EXPECT_EQ(q.Size(), cap);
    for (size_t i = 0; i < cap; ++i) EXPECT_EQ(q.TryPop(), std::to_string(i));  // in order
    EXPECT_FALSE(q.TryPop());
  }
}

TEST(BoundedQueueTest, ProducersAndAPollingConsumerLoseNothing) {
  // Room for 2 against 6000 values in total makes producers wait inside Push whenever the consumer
  // falls behind.
  BoundedQueue<int> q(2);
  constexpr int kPerProducer = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < 3; ++p)
    producers.emplace_back([&q, p] {
      // Each value carries its producer: p = 1 and i = 5 give 2005, and 2005 / 2000 gives back 1
      // below.
      for (int i = 0; i < kPerProducer; ++i) q.Push(p * kPerProducer + i);
    });
  std::vector<int> seen(3 * kPerProducer, 0);
  // Starting at -1 lets producer 0's first value, 0, pass the greater-than check.
  int got = 0, lastOfProducer[3] = {-1, -1, -1};
  while (got < 3 * kPerProducer) {
    std::optional<int> v = q.TryPop();
    if (!v) {
      std::this_thread::yield();
      continue;
    }
    ++seen[*v];
    int p = *v / kPerProducer;
    EXPECT_GT(*v, lastOfProducer[p]);  // each producer's items arrive in order
    lastOfProducer[p] = *v;
    ++got;
  }
  for (std::thread& t : producers) t.join();
  for (int count : seen) EXPECT_EQ(count, 1);
  EXPECT_EQ(q.Size(), 0u);
}

TEST(BoundedQueueTest, PopWaitsForAnElement) {
  BoundedQueue<int> q(1);
  std::thread t([&q] { q.Push(7); });
  EXPECT_EQ(q.Pop(), 7);
  t.join();
}

}  // namespace
}  // namespace tv
