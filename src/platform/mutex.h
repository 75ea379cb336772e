// Named mutexes of the user's session, used as locks by their existence: one
// is created without being owned and never waited on, and it is held for as
// long as some process keeps a handle to it open.
#pragma once

#include <string_view>

namespace tavelin::platform {

enum class mutex_result { created, already_exists, unavailable };

// Creates the session-wide named mutex without owning it. `created`: this
// process now holds it and its handle is in *handle until released;
// `already_exists`: another holder has it (also another handle of this
// process), *handle is left empty; `unavailable`: no lock can be made here.
mutex_result create_named_mutex(std::string_view name, void** handle);

// Gives the mutex up (ReleaseMutex, then CloseHandle): failures are ignored,
// and the handle is cleared in every case.
void release_named_mutex(void*& handle);

}  // namespace tavelin::platform
