#include "mirror/database/search_query.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "mirror/database/cjk_bigrams.hpp"
#include "mirror/database/messages.hpp"

namespace mirror::database {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One piece of the query: a word or a phrase (with its own text, quotes
// taken off), an operator, a parenthesis; `source` as written.
struct Piece {
  enum class Type { Term, Operator, Open, Close } type = Type::Term;
  std::string text;
  bool prefix = false;
  bool phrase = false;
  std::string_view source;
};

// "…" of `text`, its double quotes doubled: FTS5's string, in which no
// character is syntax.
std::string ftsString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// A term as FTS5 takes it; with CJK letters, also their bigrams' phrase
// in search_extra, where a word inside a sentence is found.
std::string termExpression(const Piece& piece) {
  const std::string star = piece.prefix ? "*" : "";
  std::string plain = ftsString(piece.text) + star;
  const std::string bigrams = cjkBigrams(piece.text);
  if (bigrams.empty()) return plain;
  // A single letter is found as the start of the bigrams it begins.
  const bool single = bigrams.find(' ') == std::string::npos && bigrams.size() <= 4;
  return "(" + plain + " OR search_extra : " + ftsString(bigrams) + (single ? "*" : star) + ")";
}

bool isOperator(std::string_view word) {
  return word == "OR" || word == "AND" || word == "NOT";
}

// A filter written name:value, its value set in `filters`; false where the
// word names no filter (it is then a word), a QueryError where its value
// does not read.
std::variant<bool, QueryError> readFilter(std::string_view word, SearchFilters& filters) {
  const std::size_t colon = word.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = word.substr(0, colon);
  const std::string value(word.substr(colon + 1));
  const auto bad = [&](std::string_view wanted) {
    return QueryError{std::string(word), messages::badFilter(std::string(name) + ":", wanted)};
  };
  const auto isDay = [](const std::string& day) {
    return day.size() == 10 && day[4] == '-' && day[7] == '-' &&
           std::all_of(day.begin(), day.end(),
                       [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
  };
  if (name == "author" || name == "label") {
    if (value.empty()) return bad(messages::kWantsName);
    if (name == "author") filters.author = value;
    if (name == "label") filters.labels.push_back(value);
  } else if (name == "state") {
    if (value != "opened" && value != "closed" && value != "merged")
      return bad(messages::kWantsState);
    filters.state = value;
  } else if (name == "kind") {
    if (value != "issue" && value != "mr") return bad(messages::kWantsKind);
    filters.kind = value;
  } else if (name == "is") {
    if (value != "deleted") return bad(messages::kWantsDeleted);
    filters.deleted = true;
  } else if (name == "after" || name == "before") {
    if (!isDay(value)) return bad(messages::kWantsDay);
    (name == "after" ? filters.after : filters.before) = value;
  } else {
    return false;
  }
  return true;
}

// The pieces of `text`, and the filters it holds, in `filters`.
std::variant<std::vector<Piece>, QueryError> split(std::string_view text, SearchFilters& filters) {
  std::vector<Piece> pieces;
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (isSpace(c)) {
      ++at;
    } else if (c == '(' || c == ')') {
      pieces.push_back({c == '(' ? Piece::Type::Open : Piece::Type::Close,
                        {},
                        false,
                        false,
                        text.substr(at, 1)});
      ++at;
    } else if (c == '"') {
      const std::size_t end = text.find('"', at + 1);
      if (end == std::string_view::npos) {
        return QueryError{std::string(text.substr(at)), std::string(messages::kUnclosedQuote)};
      }
      const bool prefix = end + 1 < text.size() && text[end + 1] == '*';
      pieces.push_back({Piece::Type::Term, std::string(text.substr(at + 1, end - at - 1)), prefix,
                        true, text.substr(at, end + (prefix ? 2 : 1) - at)});
      at = end + (prefix ? 2 : 1);
    } else {
      std::size_t end = at;
      while (end < text.size() && !isSpace(text[end]) && text[end] != '(' && text[end] != ')' &&
             text[end] != '"') {
        ++end;
      }
      const std::string_view word = text.substr(at, end - at);
      at = end;
      auto filter = readFilter(word, filters);
      if (auto* error = std::get_if<QueryError>(&filter)) return *error;
      if (std::get<bool>(filter)) continue;
      if (isOperator(word)) {
        pieces.push_back({Piece::Type::Operator, std::string(word), false, false, word});
        continue;
      }
      const bool prefix = word.ends_with('*');
      const std::string_view bare = prefix ? word.substr(0, word.size() - 1) : word;
      if (bare.empty() || bare.find('*') != std::string_view::npos) {
        return QueryError{std::string(word), std::string(messages::kLoneStar)};
      }
      pieces.push_back({Piece::Type::Term, std::string(bare), prefix, false, word});
    }
  }
  return pieces;
}

// The FTS5 expression of `pieces`, checked as FTS5 would read it: an
// operator between two operands, parentheses in pairs, none empty; two
// operands side by side are both wanted.
std::variant<std::string, QueryError> expressionOf(const std::vector<Piece>& pieces) {
  std::string expression;
  int depth = 0;
  bool wantsOperand = true;  // at the start, after an operator or "("
  const Piece* lastOperator = nullptr;
  const auto lone = [](const Piece& piece) {
    return QueryError{std::string(piece.source), std::string(messages::kLoneOperator)};
  };
  for (const Piece& piece : pieces) {
    if (!expression.empty()) expression += ' ';
    // FTS5 reads two phrases side by side as both, but not a phrase beside
    // a parenthesis: the AND is written out.
    const bool operand = piece.type == Piece::Type::Term || piece.type == Piece::Type::Open;
    if (operand && !wantsOperand) expression += "AND ";
    switch (piece.type) {
      case Piece::Type::Term:
        expression += termExpression(piece);
        wantsOperand = false;
        break;
      case Piece::Type::Operator:
        if (wantsOperand) return lone(piece);
        expression += piece.text;
        wantsOperand = true;
        lastOperator = &piece;
        break;
      case Piece::Type::Open:
        expression += '(';
        ++depth;
        wantsOperand = true;
        lastOperator = &piece;
        break;
      case Piece::Type::Close:
        if (depth == 0) {
          return QueryError{std::string(piece.source),
                            std::string(messages::kUnbalancedParenthesis)};
        }
        if (wantsOperand) return lone(lastOperator != nullptr ? *lastOperator : piece);
        expression += ')';
        --depth;
        break;
    }
  }
  if (depth > 0) {
    const auto open = std::find_if(pieces.rbegin(), pieces.rend(), [](const Piece& piece) {
      return piece.type == Piece::Type::Open;
    });
    return QueryError{std::string(open->source), std::string(messages::kUnbalancedParenthesis)};
  }
  if (wantsOperand && lastOperator != nullptr) return lone(*lastOperator);
  return expression;
}

}  // namespace

std::variant<SearchQuery, QueryError> parseQuery(std::string_view text) {
  SearchQuery query;
  auto pieces = split(text, query.filters);
  if (auto* error = std::get_if<QueryError>(&pieces)) return *error;
  auto expression = expressionOf(std::get<std::vector<Piece>>(pieces));
  if (auto* error = std::get_if<QueryError>(&expression)) return *error;
  query.match = std::move(std::get<std::string>(expression));
  return query;
}

}  // namespace mirror::database
