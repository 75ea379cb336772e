// Stands in for a system tool (schtasks.exe) in a test's Wine prefix: records
// every call beside itself and answers what the test chose.
//
// Beside the program, for a program named NAME.exe:
//   NAME.calls.jsonl   one line per call: {"args": [...], "watched": [...], "xml": "NAME.xml.N"}
//                      "watched" lists the folder named by TAVELIN_RECORDER_WATCH at the call,
//                      "xml" names the copy of the file that followed /XML
//   NAME.answers.json  {"/Create": {"status": 1, "out": "...", "err": "..."}, "*": {...}}: the
//                      answer to a call by its first argument, else "*", else status 0 and silence
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/convert.h"
#include "common/json_form.h"
#include "common/text.h"
#include "common/text_case.h"
#include "platform/env.h"
#include "platform/files.h"

using namespace tavelin;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::command_line(argc, argv);
    const fs::path self = platform::executable_path();
    const fs::path dir = self.parent_path();
    const std::string name = common::path_text(self.stem());
    const fs::path calls = dir / (name + ".calls.jsonl");

    std::size_t index = 0;
    if (auto previous = platform::read_file(calls))
        for (char c : *previous) index += c == '\n';

    json record = json::object();
    record["args"] = args;
    if (auto watch = platform::get_env("TAVELIN_RECORDER_WATCH")) {
        json listed = json::array();
        if (auto entries = platform::list_folder(common::u8path(*watch)))
            for (const auto& e : *entries) listed.push_back(common::path_text(e.path.filename()));
        record["watched"] = listed;
    }
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (common::to_lower(args[i]) != "/xml") continue;
        const std::string copy = name + ".xml." + std::to_string(index);
        std::error_code ec;
        fs::copy_file(common::u8path(args[i + 1]), dir / copy, fs::copy_options::overwrite_existing, ec);
        record["xml"] = ec ? json("copie impossible : " + ec.message()) : json(copy);
    }
    {
        std::ofstream out(calls, std::ios::binary | std::ios::app);
        out << common::dump_line(record, false) << "\n";
    }

    json answers = platform::read_json_file(dir / (name + ".answers.json"), true).value_or(json::object());
    json answer = json::object();
    if (!args.empty() && answers.contains(args[0]))
        answer = answers[args[0]];
    else if (answers.contains("*"))
        answer = answers["*"];
    if (answer.contains("out")) platform::write_stdout(answer["out"].get<std::string>());
    if (answer.contains("err")) platform::write_stderr(answer["err"].get<std::string>());
    return answer.value("status", 0);
}
