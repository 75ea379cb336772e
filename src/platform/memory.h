// Growing a block from malloc the cheapest way each system allows.
#pragma once

#include <cstddef>

namespace tavelin::platform {

// Like realloc (the result is freed with free, nullptr on failure with the
// block left as it was), for a block of which only the first `used` bytes
// matter: the rest is not kept.
void* grow_block(void* block, std::size_t used, std::size_t size);

}  // namespace tavelin::platform
