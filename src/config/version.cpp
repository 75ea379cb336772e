#include "config/config.h"

namespace tavelin::config {

// The program's version: raise it for a release.
const char* const APP_VERSION = "2.28.0";

}  // namespace tavelin::config
