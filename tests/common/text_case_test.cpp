/*
 * Runs to_lower and title_case over tables of UTF-8 literals and prints the input of a row that
 * fails.
 */
#include "common/text_case.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace tavelin::common {
namespace {

// The result can be longer than the input: the single İ becomes i followed by a combining dot.
TEST(TextCase, LowerCaseFollowsUnicode) {
    struct row { const char* in; const char* out; };
    for (auto r : std::initializer_list<row>{
             {"ÉCOLE Ça", "école ça"},
             {"ΟΔΟΣ ΣΑ", "οδος σα"},  // final sigma at a word's end only
             {"İ", "i\u0307"},
             {"ABC-def", "abc-def"},
         })
        EXPECT_EQ(to_lower(r.in), r.out) << r.in;
}

// A digit starts a new word just as a hyphen does, hence 2Nd, and ǆ takes its title form ǅ, not Ǆ.
TEST(TextCase, TitleCase) {
    struct row { const char* in; const char* out; };
    for (auto r : std::initializer_list<row>{
             {"jean dupont", "Jean Dupont"},
             {"JDUPONT", "Jdupont"},
             {"jean-luc", "Jean-Luc"},
             {"o'neil 2nd", "O'Neil 2Nd"},
             {"élodie ÉTIENNE", "Élodie Étienne"},
             {"ǆemal", "ǅemal"},
         })
        EXPECT_EQ(title_case(r.in), r.out) << r.in;
}

}  // namespace
}  // namespace tavelin::common
