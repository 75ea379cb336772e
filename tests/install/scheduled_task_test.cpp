#include "common/convert.h"
#include "config/config.h"
#include "install/scheduled_task.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace tavelin::install {
namespace {

// The whole definition, byte for byte, for a path holding the three
// characters that must be escaped (and a quotation mark, which stays).
TEST(TaskDefinition, IsTheWholeDefinitionWithTheCommandEscaped) {
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n"
        "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n"
        "  <RegistrationInfo>\r\n"
        "    <Description>Tavelin</Description>\r\n"
        "  </RegistrationInfo>\r\n"
        "  <Triggers>\r\n"
        "    <CalendarTrigger>\r\n"
        "      <StartBoundary>2025-01-31T12:00:00</StartBoundary>\r\n"
        "      <Enabled>true</Enabled>\r\n"
        "      <ScheduleByDay>\r\n"
        "        <DaysInterval>1</DaysInterval>\r\n"
        "      </ScheduleByDay>\r\n"
        "    </CalendarTrigger>\r\n"
        "  </Triggers>\r\n"
        "  <Principals>\r\n"
        "    <Principal id=\"Author\">\r\n"
        "      <LogonType>InteractiveToken</LogonType>\r\n"
        "      <RunLevel>LeastPrivilege</RunLevel>\r\n"
        "    </Principal>\r\n"
        "  </Principals>\r\n"
        "  <Settings>\r\n"
        "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\r\n"
        "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\r\n"
        "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\r\n"
        "    <StartWhenAvailable>true</StartWhenAvailable>\r\n"
        "    <ExecutionTimeLimit>PT10M</ExecutionTimeLimit>\r\n"
        "    <Enabled>true</Enabled>\r\n"
        "  </Settings>\r\n"
        "  <Actions Context=\"Author\">\r\n"
        "    <Exec>\r\n"
        "      <Command>C:\\Users\\Léa &amp; Co\\&lt;x&gt;\\\"q\"\\Tavelin.exe</Command>\r\n"
        "      <Arguments>--run</Arguments>\r\n"
        "    </Exec>\r\n"
        "  </Actions>\r\n"
        "</Task>\r\n";
    auto exe = common::u8path("C:\\Users\\Léa & Co\\<x>\\\"q\"\\Tavelin.exe");
    EXPECT_EQ(task_definition(exe, *common::parse_day("2025-01-31"), "12:00"), expected);
}

TEST(TaskDefinition, StartTimeIsTheSettingOnlyWhenItHasFiveCharacters) {
    struct row {
        const char* setting;
        const char* start;
    };
    const row rows[] = {{"12:00", "12:00"}, {"18:30", "18:30"}, {"7:30", "07:00"},
                        {"07:300", "07:00"}, {"", "07:00"},     {"é7:30", "é7:30"}};
    config::settings cfg = config::CONFIG();
    for (const auto& r : rows) {
        cfg.schedule_time = r.setting;
        EXPECT_EQ(task_start_time(cfg), r.start) << r.setting;
    }
}

TEST(TaskDefinition, FileIsUtf16LittleEndianWithAByteOrderMark) {
    const std::string bytes = utf16le_file("<é>\r\n😀");
    const std::string expected("\xFF\xFE<\0\xE9\0>\0\r\0\n\0\x3D\xD8\x00\xDE", 16);
    EXPECT_EQ(bytes, expected);
}

}  // namespace
}  // namespace tavelin::install
