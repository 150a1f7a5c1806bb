#pragma once
// The two forms of the item files (issues, merge requests) and the
// comments files.

namespace mirror {

// What issue and comments files keep of the server's objects.
enum class Form {
  Trimmed,  // the members the files are specified with: thirteen of an issue
  Whole,    // every member, as received
};

}  // namespace mirror
