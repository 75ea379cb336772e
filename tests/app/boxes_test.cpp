#include "app/boxes.h"

#include <gtest/gtest.h>

namespace tavelin::app {
namespace {

// The test processes have no desktop: boxes fall back on the standard output
// and questions are answered yes.
TEST(Boxes, FallBackWhereNoBoxCanBeShown) {
    ::testing::internal::CaptureStdout();
    msgbox("Rapport généré :\n2 tâche(s)", "Test du rapport");
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Test du rapport: Rapport généré :\n2 tâche(s)\n");
    EXPECT_TRUE(confirm("Installer la mise à jour ?", "Tavelin", true));
    _silence_child_error_dialogs();
}

}  // namespace
}  // namespace tavelin::app
