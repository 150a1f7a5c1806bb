#pragma once
// -search QUERY DEST: the best matches of QUERY in DEST/mirror.sqlite, with
// no server and no token; made again from the files first where it no
// longer holds them. The exit status is grep's: 0 when something matched,
// 1 when nothing did, 2 on an error.

#include "mirror/run/config.hpp"

namespace cli {

int runSearchCommand(const mirror::Config& config);

}  // namespace cli
