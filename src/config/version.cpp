#include "config/config.h"

#include <build_settings.h>

namespace tavelin::config {

// The project's version (the project line of CMakeLists.txt).
const char* const APP_VERSION = build::app_version;

}  // namespace tavelin::config
