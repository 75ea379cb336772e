// Lower case and title case as Unicode defines them, so that French texts
// behave: "É" lower-cases to "é", "ÉTÉ" title-cases to "Été".
#pragma once

#include <string>
#include <string_view>

namespace tavelin::common {

std::string to_lower(std::string_view s);
// Upper-cases (title-cases) every letter that begins the text or follows a
// character that is not a cased letter; lower-cases every other letter.
std::string title_case(std::string_view s);

}  // namespace tavelin::common
