#pragma once
// The database's and the search's texts.

#include <string>
#include <string_view>

namespace mirror::database::messages {

inline constexpr std::string_view kDatabaseFile = "mirror.sqlite";
inline constexpr std::string_view kRebuilding = "Rebuilding mirror.sqlite from the files…\n";
inline constexpr std::string_view kUpdating = "bringing mirror.sqlite up to date";
inline constexpr std::string_view kRebuildingError = "rebuilding mirror.sqlite";
inline constexpr std::string_view kOpening = "opening mirror.sqlite";
inline constexpr std::string_view kSearching = "searching mirror.sqlite";

inline std::string noDatabase(std::string_view dest) {
  return std::string(dest).append(
      " has no mirror.sqlite; run with -database (add -offline to build it from the files)");
}

// `part` as the user wrote it, quoted by the caller's rules.
inline std::string unreadableQuery(std::string_view quotedPart) {
  return std::string("cannot read the query at ").append(quotedPart);
}
inline constexpr std::string_view kUnclosedQuote = "a phrase's closing quote is missing";
inline constexpr std::string_view kLoneOperator = "an operator with nothing on one side";
inline constexpr std::string_view kUnbalancedParenthesis = "a parenthesis without its pair";
inline constexpr std::string_view kLoneStar = "a * after nothing";

inline std::string badFilter(std::string_view filter, std::string_view wanted) {
  return std::string(filter).append(" wants ").append(wanted);
}
inline constexpr std::string_view kWantsDay = "a day as YYYY-MM-DD";
inline constexpr std::string_view kWantsState = "opened, closed or merged";
inline constexpr std::string_view kWantsKind = "issue or mr";
inline constexpr std::string_view kWantsDeleted = "deleted";
inline constexpr std::string_view kWantsName = "a name";

// The mark of a match in a snippet, and what stands for a cut.
inline constexpr std::string_view kBoldOn = "\x1b[1m";
inline constexpr std::string_view kBoldOff = "\x1b[0m";
inline constexpr std::string_view kMarkOn = "[";
inline constexpr std::string_view kMarkOff = "]";
inline constexpr std::string_view kEllipsis = "…";
// After a comment's snippet: " — dave, 2024-03-05".
inline std::string commentBy(std::string_view username, std::string_view day) {
  return std::string(" — ").append(username).append(", ").append(day);
}

}  // namespace mirror::database::messages
