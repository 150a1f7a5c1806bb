#include "gitlab/pacer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "fake_pacer_clock.hpp"
#include "scoped_environment.hpp"

namespace gitlab {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using test_support::FakePacerClock;

constexpr long long kStart = 1765000000;  // 05:46:40 UTC

// An answer's rate-limit headers.
HttpResponse headers(std::string remaining, std::string reset, std::string limit = "",
                     std::string observed = "") {
  return {.status = 200,
          .rateLimitLimit = std::move(limit),
          .rateLimitRemaining = std::move(remaining),
          .rateLimitReset = std::move(reset),
          .rateLimitObserved = std::move(observed)};
}

std::string at(long long offset) {
  return std::to_string(kStart + offset);
}

TEST(Pacer, HoldsTheRequestAfterAnAnswerAsItsBudgetAsks) {
  struct Case {
    const char* name;
    HttpResponse answer;
    milliseconds hold;
  };
  const Case cases[] = {
      {"spent", headers("0", at(9), "2000"), seconds(9)},
      {"within the reserve of 5 %", headers("99", at(9), "2000"), seconds(9)},
      {"spent, without a limit", headers("0", at(9)), seconds(9)},
      {"never longer than 15 minutes", headers("0", at(5000), "2000"), minutes(15)},
      {"900 to spread over 9 s", headers("1000", at(9), "2000"), milliseconds(10)},
      {"the budget is observed and remaining", headers("100", at(9), "", "1900"), seconds(9)},
      {"95 to spread over 9 s", headers("100", at(9), "", "0"), milliseconds(94)},
      {"a reset passed", headers("0", at(-1), "2000"), milliseconds(0)},
      {"no reset", headers("0", "", "2000"), milliseconds(0)},
      {"no remaining", headers("", at(9), "2000"), milliseconds(0)},
      {"no headers", HttpResponse{.status = 200}, milliseconds(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePacerClock clock(kStart);
    Pacer pacer(clock, {}, nullptr);
    pacer.acquire();
    pacer.observe(c.answer);
    pacer.acquire();
    EXPECT_EQ(clock.passSleep(), c.hold);
  }
}

// The server as the fake models it: 20 requests a period of 10 s, counted
// as they arrive.
struct LimitedServer {
  FakePacerClock& clock;
  long long periodEnd = kStart + 10;
  long long remaining = 20;
  int refused = 0;

  HttpResponse answer() {
    const long long now = std::chrono::system_clock::to_time_t(clock.wallNow());
    if (now >= periodEnd) {
      periodEnd = now + 10;
      remaining = 20;
    }
    if (remaining == 0) ++refused;
    remaining = std::max(0LL, remaining - 1);
    return headers(std::to_string(remaining), std::to_string(periodEnd), "20",
                   std::to_string(20 - remaining));
  }
};

TEST(Pacer, KeepsTheReserveAndSpreadsTheRestToTheReset) {
  FakePacerClock clock(kStart);
  Pacer pacer(clock, {}, nullptr);
  LimitedServer server{clock};
  int inFirstPeriod = 0;
  for (int request = 0; request < 60; ++request) {
    pacer.acquire();
    clock.passSleep();
    if (std::chrono::system_clock::to_time_t(clock.wallNow()) < kStart + 10) ++inFirstPeriod;
    pacer.observe(server.answer());
  }
  EXPECT_EQ(server.refused, 0);
  // One of the 20 left to the token's other clients.
  EXPECT_EQ(inFirstPeriod, 19);
  // Three periods at most: the pace is the server's, not slower.
  EXPECT_LE(clock.now().time_since_epoch(), seconds(40));
}

// The first answer of a period counts only what had reached the server:
// the requests still in flight will be counted in it too.
TEST(Pacer, RequestsInFlightWhenAPeriodIsToldCountAgainstIt) {
  FakePacerClock clock(kStart);
  Pacer pacer(clock, {}, nullptr);
  for (int worker = 0; worker < 3; ++worker) pacer.acquire();
  // 2 left but 2 more in flight, none beyond the reserve of 1.
  pacer.observe(headers("2", at(10), "20"));
  pacer.acquire();
  EXPECT_EQ(clock.passSleep(), seconds(10));
}

TEST(Pacer, TellsALongWaitOnceWithTheTimeItEnds) {
  const test_support::ScopedEnvironment zone("TZ", "UTC");
  tzset();
  FakePacerClock clock(kStart);
  std::vector<std::string> told;
  Pacer pacer(clock, {}, [&told](std::string_view line) { told.emplace_back(line); });
  pacer.acquire();
  pacer.observe(headers("0", at(41)));
  // Every worker waits for the same reset; then a short wait is not told.
  for (int worker = 0; worker < 3; ++worker) pacer.acquire();
  EXPECT_EQ(told,
            std::vector<std::string>{"waiting 41 s for the rate limit (resets at 05:47:21)\n"});
  clock.advance(seconds(41));
  for (int worker = 0; worker < 3; ++worker) pacer.observe(headers("0", at(45)));
  pacer.acquire();
  EXPECT_EQ(told.size(), 1u);
  // A later long wait is told again.
  pacer.observe(headers("0", at(100)));
  pacer.acquire();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1], "waiting 59 s for the rate limit (resets at 05:48:20)\n");
  tzset();
}

// Whether no 60 s of `times` hold more than `most`.
bool withinRate(std::vector<milliseconds> times, std::size_t most) {
  std::sort(times.begin(), times.end());
  for (std::size_t i = 0; i + most < times.size(); ++i) {
    if (times[i + most] - times[i] < minutes(1)) return false;
  }
  return true;
}

TEST(Pacer, NeverSendsMoreThanTheRateInAnyMinute) {
  FakePacerClock clock(kStart);
  Pacer pacer(clock, {.perMinute = 7}, nullptr);
  std::vector<milliseconds> sent;
  // Requests at uneven times, some in bursts.
  const int steps[] = {0, 0, 0, 500, 13000, 0, 0, 25000, 0, 1, 59999, 0, 0, 0, 0, 0, 7000, 61000};
  for (int round = 0; round < 3; ++round) {
    for (const int step : steps) {
      clock.advance(milliseconds(step));
      pacer.acquire();
      clock.passSleep();
      sent.push_back(std::chrono::duration_cast<milliseconds>(clock.now().time_since_epoch()));
      pacer.observe({});
    }
  }
  EXPECT_TRUE(withinRate(sent, 7));
  EXPECT_FALSE(withinRate(sent, 6));
}

// Several workers share one pacer: the clock stands still, so that each
// request's time is its sleep, and together they keep to the rate.
TEST(Pacer, WorkersSharingItKeepToTheRateTogether) {
  FakePacerClock clock(kStart);
  Pacer pacer(clock, {.perMinute = 10, .inFlight = 4}, nullptr);
  std::vector<std::thread> workers;
  for (int worker = 0; worker < 4; ++worker) {
    workers.emplace_back([&pacer] {
      for (int request = 0; request < 10; ++request) {
        pacer.acquire();
        pacer.observe({});
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  std::vector<milliseconds> sleeps = clock.takeSleeps();
  ASSERT_EQ(sleeps.size(), 30u);  // the first ten go at once
  sleeps.resize(40, milliseconds(0));
  EXPECT_TRUE(withinRate(sleeps, 10));
  // Three windows, each with the margin a request's way to the server takes.
  EXPECT_EQ(*std::max_element(sleeps.begin(), sleeps.end()), minutes(3) + seconds(3));
}

// A refusal without headers, as writes meet: everything waits it out, then
// keeps under the rate that met it.
TEST(Pacer, KeepsUnderTheRateARefusalMet) {
  FakePacerClock clock(kStart);
  Pacer pacer(clock, {}, nullptr);
  for (int request = 0; request < 10; ++request) {
    pacer.acquire();
    pacer.observe({});
  }
  EXPECT_TRUE(clock.takeSleeps().empty());
  pacer.refused(seconds(5));
  pacer.acquire();
  EXPECT_EQ(clock.passSleep(), seconds(5));
  pacer.observe({});
  pacer.acquire();
  // Ten requests met the refusal in 5 s: one each 500 ms from then on.
  EXPECT_EQ(clock.passSleep(), milliseconds(500));
  pacer.observe({});
}

}  // namespace
}  // namespace gitlab
