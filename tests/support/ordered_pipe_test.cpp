#include "support/ordered_pipe.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace support {
namespace {

TEST(OrderedPipe, PassesEveryValueInOrderAndEndsOnceFinished) {
  OrderedPipe<int> pipe(7, 2);
  std::vector<int> received;
  std::jthread receiver([&] {
    while (std::optional<int> value = pipe.receive()) received.push_back(*value);
  });
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(pipe.send(i));
  pipe.finish();
  receiver.join();
  ASSERT_EQ(received.size(), 1000u);
  for (std::size_t i = 0; i < received.size(); ++i) EXPECT_EQ(received[i], static_cast<int>(i));
}

TEST(OrderedPipe, AwaitDoneReturnsOnceEveryBatchSentIsDealtWith) {
  OrderedPipe<int> pipe(4, 1);
  int dealtWith = 0;  // the receiver's until awaitDone returns
  std::jthread receiver([&] {
    while (std::optional<std::vector<int>> batch = pipe.receiveBatch()) {
      dealtWith += static_cast<int>(batch->size());
      pipe.done();
    }
  });
  for (int round = 1; round <= 3; ++round) {
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(pipe.send(i));
    pipe.awaitDone();
    EXPECT_EQ(dealtWith, round * 10);
  }
  pipe.close();
}

// The sender, held for room, is let go by the receiver closing the pipe; it
// never got further ahead than the room there was: the one value received
// and one batch waiting.
TEST(OrderedPipe, AReceiverThatStopsReleasesTheSender) {
  OrderedPipe<int> pipe(1, 1);
  std::optional<int> first;
  std::jthread receiver([&] {
    first = pipe.receive();
    pipe.close();
  });
  int accepted = 0;
  while (pipe.send(accepted)) ++accepted;
  pipe.awaitDone();  // does not wait for a closed pipe
  receiver.join();
  EXPECT_EQ(first, 0);
  EXPECT_GE(accepted, 1);
  EXPECT_LE(accepted, 2);
  EXPECT_FALSE(pipe.send(-1));
}

}  // namespace
}  // namespace support
