#pragma once
// Memory for the Markdown library's nodes and buffers, taken from a block
// that each thread keeps and hands out again for every text: a text of a few
// kilobytes makes hundreds of nodes, and allocating and freeing each one
// from the heap cost a third of rendering it.

#include <cmark-gfm.h>

namespace mirror {

// The calling thread's allocator. Nothing it gives is freed one piece at a
// time: `TextMemory` takes everything back at once.
cmark_mem* textMemory();

// Takes back all that the calling thread's allocator gave when it goes out
// of scope: every node, parser and buffer made with it must be gone by then.
class TextMemory {
 public:
  TextMemory() = default;
  TextMemory(const TextMemory&) = delete;
  TextMemory& operator=(const TextMemory&) = delete;
  ~TextMemory();
};

}  // namespace mirror
