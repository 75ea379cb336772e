#include "platform/memory.h"

#include <cstdlib>

namespace tavelin::platform {

// glibc moves the pages of a large block (mremap) rather than copying them,
// and never holds the old block beside the new one.
void* grow_block(void* block, std::size_t /*used*/, std::size_t size) { return std::realloc(block, size); }

}  // namespace tavelin::platform
