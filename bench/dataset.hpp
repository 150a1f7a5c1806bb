#pragma once
// A reproducible dataset of realistic issues, as the issues endpoint sends
// them: every member the server sends (most of them dropped by the tool),
// titles and descriptions of 0.5 to 8 KB mixing ASCII, accented Latin, CJK,
// emoji and characters that need escaping, labels, assignees, milestones,
// closed and open issues, and some null members.

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// `count` issue objects numbered count..1, newest created first, as the
// server lists them for order_by=created_at&sort=desc. All were created and
// updated before 2025, so any later updated_after matches none.
std::vector<std::string> realisticIssues(int count, std::uint64_t seed);

// The discussions of issue `iid`, as the discussions endpoint sends them in
// one page: a resolved thread of two notes, two comments of their own and a
// system note; bodies of 100 to 1,000 bytes.
std::string realisticDiscussions(int iid, std::uint64_t seed);

// The events of `kind` ("label", "milestone" or "state") of issue `iid`, as
// their endpoint sends them in one page: two label events, one of each other.
std::string realisticEvents(int iid, const std::string& kind);

struct Activity {
  std::vector<std::string> all;      // every issue afterwards, newest created first
  std::vector<std::string> updated;  // the new and the changed ones, newest created first
};

// Activity on that project at `now` (Unix seconds): `added` new open issues
// numbered from count + 1, and `changed` issues of the dataset, spread over
// it, whose state flipped (closed ones reopened, open ones closed); all
// updated at `now`.
Activity projectActivity(int count, std::uint64_t seed, int changed, int added, std::int64_t now);

}  // namespace bench
