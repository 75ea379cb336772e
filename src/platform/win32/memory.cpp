#include "platform/memory.h"

#include <cstdlib>
#include <cstring>

namespace tavelin::platform {

// HeapReAlloc copies a block it must move whole, and under Wine one byte at a
// time, several times slower than memcpy; the heap holds both blocks for the
// copy either way, so doing it here costs no memory and copies only what is used.
void* grow_block(void* block, std::size_t used, std::size_t size) {
    void* grown = std::malloc(size);
    if (!grown) return nullptr;
    if (used) std::memcpy(grown, block, used);
    std::free(block);
    return grown;
}

}  // namespace tavelin::platform
