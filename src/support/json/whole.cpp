/*
 * Passes each parsing event to two targets, the first before the second, and reports failure as
 * soon as either refuses. Opening an object or array stores the container each side returned,
 * which member() and element() then use, so the matching begin call must have succeeded before
 * them.
 */
#include "support/json/whole.hpp"

namespace support::json {

TeeTarget::TeeTarget() = default;
TeeTarget::~TeeTarget() = default;

bool TeeTarget::acceptNull() {
  return first_->acceptNull() && second_->acceptNull();
}
bool TeeTarget::acceptString(std::string_view text) {
  return first_->acceptString(text) && second_->acceptString(text);
}
bool TeeTarget::acceptInteger(std::int64_t value) {
  return first_->acceptInteger(value) && second_->acceptInteger(value);
}
bool TeeTarget::acceptNumberText(std::string_view text) {
  return first_->acceptNumberText(text) && second_->acceptNumberText(text);
}
bool TeeTarget::acceptBoolean(bool value) {
  return first_->acceptBoolean(value) && second_->acceptBoolean(value);
}

ObjectTarget* TeeTarget::beginObject() {
  firstObject_ = first_->beginObject();
  if (firstObject_ == nullptr) return nullptr;
  secondObject_ = second_->beginObject();
  return secondObject_ == nullptr ? nullptr : this;
}

ArrayTarget* TeeTarget::beginArray() {
  firstArray_ = first_->beginArray();
  if (firstArray_ == nullptr) return nullptr;
  secondArray_ = second_->beginArray();
  return secondArray_ == nullptr ? nullptr : this;
}

Result<ValueTarget*> TeeTarget::member(std::string_view key) {
  auto first = firstObject_->member(key);
  // The second side is not asked once the first has refused the key.
  if (!first.ok()) return first.error();
  auto second = secondObject_->member(key);
  if (!second.ok()) return second.error();
  return both(first.value(), second.value());
}

ValueTarget* TeeTarget::element() {
  ValueTarget* first = firstArray_->element();
  return both(first, secondArray_->element());
}

ValueTarget* TeeTarget::both(ValueTarget* first, ValueTarget* second) {
  // A null side skips this value, so the other reads it without a tee; two nulls give null.
  if (first == nullptr) return second;
  if (second == nullptr) return first;
  // One child is rebound for each nested value in turn, so an earlier returned pointer then leads
  // to the new targets.
  if (!child_) child_ = std::make_unique<TeeTarget>();
  return &child_->bind(*first, *second);
}

}  // namespace support::json
