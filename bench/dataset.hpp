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

}  // namespace bench
