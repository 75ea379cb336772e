// Scenarios that show windows: a Wine prefix of their own on a virtual
// display of their own, and the window driver working in it. Screenshots are
// kept under build/native/e2e-output/screenshots/<scenario>/.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "platform/env.h"
#include "wine_prefix.h"

namespace tavelin::e2e {

class OnADisplay : public ::testing::Test {
protected:
    void SetUp() override {
        program prog = program_of(build::windows);
        if (!prog.problem.empty()) GTEST_SKIP() << prog.problem;
        for (const char* tool : {"tavelin_tool_recorder.exe", "tavelin_window_driver.exe", "tavelin_icon_probe.exe"})
            if (!fs::exists(windows_bin() / tool))
                GTEST_SKIP() << tool << " introuvable (construire : scripts/build.sh windows)";
        std::string problem = display.start();
        // CI has Xvfb from the set-up: there, a missing display is a failure.
        if (!problem.empty()) {
            if (platform::get_env("CI")) FAIL() << problem;
            GTEST_SKIP() << problem;
        }
        c = std::make_unique<wine_case>(problem);
        ASSERT_TRUE(problem.empty()) << problem;
        c->show_on(display.name());
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const fs::path shots = output_dir() / "screenshots" / info->name();
        std::error_code ec;
        fs::remove_all(shots, ec);
        driver = std::make_unique<window_driver>(*c, shots);
        server.post("/_admin/reset", {{"data", true}});
    }
    void TearDown() override {
        // Whatever is still open goes with the prefix's Wine server, then the display.
        running.reset();
        driver.reset();
        c.reset();
    }

    void install_quietly(std::vector<std::pair<std::string, std::string>> env = {}) {
        env.emplace_back("TV_NO_UI", "1");
        run_result r = c->run(c->unpack_package(), {"--install-silent"}, env);
        ASSERT_EQ(r.exit_code, 0) << r.out << untraced(r.err);
        c->forget_calls();
        server.post("/_admin/reset", {{"data", true}});
    }
    std::string problem() const { return driver->problem; }

    backend server;  // the one main started; only read and reset here
    virtual_display display;
    std::unique_ptr<wine_case> c;
    std::unique_ptr<window_driver> driver;
    std::unique_ptr<started_command> running;
};

}  // namespace tavelin::e2e
