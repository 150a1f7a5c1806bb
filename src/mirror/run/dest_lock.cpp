/*
 * Tries the destination's lock once and moves it to the caller; a failed attempt and a lock held
 * elsewhere give different errors.
 */
#include "mirror/run/dest_lock.hpp"

#include "mirror/run/messages.hpp"

namespace mirror {

support::Result<support::DirectoryLock> lockDest(const std::string& dest) {
  auto lock = support::DirectoryLock::tryLock(dest);
  if (!lock.ok()) return lock.error().wrap(messages::kLockingDest);
  if (!lock.value()) return support::Error(messages::inUse(dest));
  return std::move(*lock.value());
}

}  // namespace mirror
