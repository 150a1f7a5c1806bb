#pragma once
// A real browser for the view's tests: headless Chromium, which looks up no
// name, so that nothing but 127.0.0.1 could be reached.

#include <string>

namespace test_support {

// The DOM of the local file `path` (with its fragment) once loaded, as
// headless Chromium gives it, with its profile in `profile`. Fails the test
// when the browser does.
std::string domOf(const std::string& path, const std::string& profile);

}  // namespace test_support
