#include "install/scheduled_task.h"

#include "common/convert.h"
#include "common/text.h"
#include "config/config.h"

namespace tavelin::install {

namespace {

// What the definition's text elements may hold: the three characters that
// would end or start markup are escaped, quotation marks stay.
std::string xml_text(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string task_start_time(const config::settings& cfg) {
    // A start time that is no HH:MM falls back to the early morning.
    if (common::cp_length(cfg.schedule_time) == 5) return cfg.schedule_time;
    return "07:00";
}

std::string task_definition(const std::filesystem::path& exe, common::civil_day day, const std::string& start_time) {
    const std::vector<std::string> lines = {
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>",
        "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">",
        "  <RegistrationInfo>",
        "    <Description>Tavelin</Description>",
        "  </RegistrationInfo>",
        "  <Triggers>",
        "    <CalendarTrigger>",
        "      <StartBoundary>" + common::format_day(day) + "T" + start_time + ":00</StartBoundary>",
        "      <Enabled>true</Enabled>",
        "      <ScheduleByDay>",
        "        <DaysInterval>1</DaysInterval>",
        "      </ScheduleByDay>",
        "    </CalendarTrigger>",
        "  </Triggers>",
        "  <Principals>",
        "    <Principal id=\"Author\">",
        "      <LogonType>InteractiveToken</LogonType>",
        "      <RunLevel>LeastPrivilege</RunLevel>",
        "    </Principal>",
        "  </Principals>",
        "  <Settings>",
        "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>",
        "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>",
        "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>",
        "    <StartWhenAvailable>true</StartWhenAvailable>",
        "    <ExecutionTimeLimit>PT10M</ExecutionTimeLimit>",
        "    <Enabled>true</Enabled>",
        "  </Settings>",
        "  <Actions Context=\"Author\">",
        "    <Exec>",
        "      <Command>" + xml_text(common::path_text(exe)) + "</Command>",
        "      <Arguments>" + xml_text("--run") + "</Arguments>",
        "    </Exec>",
        "  </Actions>",
        "</Task>",
    };
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

std::string utf16le_file(std::string_view text) {
    std::u16string u = common::to_utf16(text);
    std::string bytes = "\xFF\xFE";
    for (char16_t c : u) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

platform::process_output run_schtasks(const std::vector<std::string>& args) {
    // By the system folder's path: the update installer runs from a temporary
    // folder, where a planted schtasks.exe would otherwise be found first.
    return platform::run_and_wait(platform::system_folder() / "schtasks.exe", args);
}

void ensure_schedule_time() {
    const config::settings& cfg = config::CONFIG();
    try {
        run_schtasks({"/Change", "/TN", cfg.task_name, "/ST", cfg.schedule_time});
    } catch (const std::exception&) {
        // The next run tries again.
    }
}

}  // namespace tavelin::install
