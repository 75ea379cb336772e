#include "common/command_line.h"

#include <gtest/gtest.h>

namespace tavelin::common {
namespace {

using args = std::vector<std::string>;

// The answers of the system's CommandLineToArgvW for the same lines.
TEST(CommandLine, SplitAsWindowsDoes) {
    struct row {
        const char* line;
        args expected;
    };
    for (const auto& r : std::vector<row>{
             {"", {}},
             {"prog", {}},
             {"prog   \t", {}},
             {"prog --run-now", {"--run-now"}},
             {"\"C:\\Program Files\\Tavelin\\Tavelin.exe\" --run", {"--run"}},
             {"\"C:\\a b\"--run x", {"--run", "x"}},  // the program's name ends at its closing quote
             {"C:\\a\\\"b\" c", {"c"}},               // no escapes in the program's name
             {"prog \"a b c\" d e", {"a b c", "d", "e"}},
             {"prog \"ab\\\"c\" \"\\\\\" d", {"ab\"c", "\\", "d"}},
             {"prog a\\\\\\b d\"e f\"g h", {"a\\\\\\b", "de fg", "h"}},
             {"prog a\\\\\\\"b c d", {"a\\\"b", "c", "d"}},
             {"prog a\\\\\\\\\"b c\" d e", {"a\\\\b c", "d", "e"}},
             {"prog \"\" x", {"", "x"}},
             {"prog \"\"\"a\"\"\" b", {"\"a\"", "b"}},
             {"prog a\"\"\"b", {"a\"b"}},
             {"prog --collaborator \"Léa Martin\" --code C:\\Users\\léa\\s.jsonl",
              {"--collaborator", "Léa Martin", "--code", "C:\\Users\\léa\\s.jsonl"}},
         })
        EXPECT_EQ(command_line_arguments(r.line), r.expected) << r.line;
}

}  // namespace
}  // namespace tavelin::common
