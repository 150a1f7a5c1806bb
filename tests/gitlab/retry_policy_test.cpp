#include "gitlab/retry_policy.hpp"

#include <gtest/gtest.h>

#include "gitlab/error_body.hpp"

namespace gitlab {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using Kind = RetryPlan::Kind;

// A fixed instant, a whole second, so that HTTP dates and Unix times are exact.
const WallClock::time_point kNow{seconds(1'765'000'000)};

// Builds a 429 with the two headers that can ask for a wait; an empty string stands for a header
// the server did not send.
HttpResponse answerWith(std::string retryAfter, std::string reset = "") {
  return {.status = 429, .retryAfter = std::move(retryAfter), .rateLimitReset = std::move(reset)};
}

TEST(RetryPolicy, PlansTheWaitTheServerAsksForElseABackoff) {
  const HttpResponse none = answerWith("");
  const HttpResponse delta = answerWith("7");
  const HttpResponse date = answerWith("Sat, 06 Dec 2025 05:46:52 GMT");  // kNow + 12 s
  const HttpResponse reset = answerWith("", "1765000030");
  const HttpResponse both = answerWith("3", "1765000030");  // Retry-After first
  // 52 s before kNow: the expected wait is zero, not a negative one.
  const HttpResponse past = answerWith("Sat, 06 Dec 2025 05:45:48 GMT");
  // Exactly 15 minutes is still waited for; one second more is refused, and the plan then carries
  // the full time asked for.
  const HttpResponse cap = answerWith("900");
  const HttpResponse beyond = answerWith("901");
  const HttpResponse resetBeyond = answerWith("", "1765001000");
  struct Case {
    const char* name;
    int attempt;
    bool retryable;
    const HttpResponse* answer;
    double jitter;
    RetryPlan plan;
  };
  // A wait the server names gets no jitter: 7 s stay 7 s at 1.2. Otherwise the backoff starts at 1
  // s, doubles with each attempt and is capped at 60 s before the jitter applies: attempt 3 gives
  // 4 s * 1.2 = 4.8 s, attempt 7 gives 60 s * 1.2 = 72 s.
  const Case cases[] = {
      {"final failure", 1, false, &delta, 1.0, {Kind::GiveUp}},
      {"Retry-After seconds", 1, true, &delta, 1.2, {Kind::Wait, seconds(7)}},
      {"Retry-After date", 1, true, &date, 1.2, {Kind::Wait, seconds(12)}},
      {"Retry-After date past", 1, true, &past, 1.2, {Kind::Wait, seconds(0)}},
      {"RateLimit-Reset", 1, true, &reset, 1.2, {Kind::Wait, seconds(30)}},
      {"Retry-After before RateLimit-Reset", 1, true, &both, 1.2, {Kind::Wait, seconds(3)}},
      {"15 minutes", 3, true, &cap, 1.0, {Kind::Wait, minutes(15)}},
      {"beyond 15 minutes", 1, true, &beyond, 1.0, {Kind::AskedTooLong, seconds(901)}},
      {"reset beyond 15 minutes", 1, true, &resetBeyond, 1.0, {Kind::AskedTooLong, seconds(1000)}},
      {"lost connection, lowest jitter", 1, true, nullptr, 0.8, {Kind::Wait, Milliseconds(800)}},
      {"lost connection, highest jitter", 1, true, nullptr, 1.2, {Kind::Wait, Milliseconds(1200)}},
      {"second backoff", 2, true, &none, 1.0, {Kind::Wait, seconds(2)}},
      {"third backoff", 3, true, &none, 1.2, {Kind::Wait, Milliseconds(4800)}},
      {"sixth backoff", 6, true, &none, 0.8, {Kind::Wait, Milliseconds(25600)}},
      {"backoff at its cap", 7, true, &none, 1.2, {Kind::Wait, seconds(72)}},
      {"backoff stays at its cap", 40, true, &none, 0.8, {Kind::Wait, seconds(48)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 40 retries are allowed so that the row with attempt 40 still gets a wait.
    const RetryPlan plan = planRetry(c.attempt, 40, c.retryable, c.answer, kNow, c.jitter);
    EXPECT_EQ(static_cast<int>(plan.kind), static_cast<int>(c.plan.kind));
    EXPECT_EQ(plan.wait.count(), c.plan.wait.count());
  }
  EXPECT_EQ(planRetry(4, 3, true, &delta, kNow, 1.0).kind, Kind::GiveUp);  // retries spent
}

TEST(RetryPolicy, AWarningShowsWhatAnErrorBodySays) {
  struct Case {
    std::string body;
    std::string shown;
  };
  // HTML yields its title, else its heading or first text, with each run of white space as one
  // space. The last row has 199 bytes and a two-byte character: a cut at 200 would split it, so
  // 199 remain.
  const Case cases[] = {
      {R"({"message":"500 Internal Server Error"})", R"({"message":"500 Internal Server Error"})"},
      {"busy\nsecond line", "busy"},
      {"<!DOCTYPE html>\n<html><head>\n<meta charset=utf-8>\n<TITLE>502  Bad\n Gateway</TITLE>"
       "</head><body><h1>Bad Gateway</h1></body></html>",
       "502 Bad Gateway"},
      {"<html>\n<body>\n  <h1>Service\n  Unavailable</h1>\n</body></html>", "Service Unavailable"},
      {"<html><title></title><p>first</p></html>", "first"},
      {"<html></html>", ""},
      {std::string(300, 'x'), std::string(200, 'x')},
      {std::string(199, 'x') + "\xc3\xa9", std::string(199, 'x')},  // not inside a character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(bodySummary(c.body, 200), c.shown);
  }
  // With an answer, the summary of its body replaces the raw markup in the message; without one,
  // the message's first line is kept.
  const HttpResponse gateway{.status = 502};
  EXPECT_EQ(warningText(support::Error("API error 502: <html>"), &gateway,
                        "<html><title>Bad Gateway</title></html>"),
            "API error 502: Bad Gateway");
  EXPECT_EQ(warningText(support::Error("GET url: Connection reset\nmore"), nullptr, ""),
            "GET url: Connection reset");
}

}  // namespace
}  // namespace gitlab
