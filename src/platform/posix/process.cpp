#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/convert.h"
#include "common/text.h"
#include "platform/posix/handles.h"

extern char** environ;

namespace tavelin::platform {

namespace {

std::string error_text(const std::filesystem::path& program, int code) {
    return "cannot start " + common::path_text(program) + ": " + std::strerror(code);
}

using posix::fd;

void make_pipe(fd& read_end, fd& write_end, const std::filesystem::path& program) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw process_error(error_text(program, errno));
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
}

// argv or envp as the C interface wants it; the strings stay in `storage`.
std::vector<char*> c_array(std::vector<std::string>& storage) {
    std::vector<char*> out;
    for (auto& s : storage) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

int exit_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

process_output run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& args) {
    fd out_r, out_w, err_r, err_w;
    make_pipe(out_r, out_w, program);
    make_pipe(err_r, err_w, program);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_w.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_w.get(), 2);

    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv = c_array(argv_text);

    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, argv_text[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw process_error(error_text(program, rc));
    out_w.reset();
    err_w.reset();

    // Both pipes are drained together, so a child that fills one while this
    // process waits on the other never blocks.
    process_output result;
    pollfd fds[2] = {{out_r.get(), POLLIN, 0}, {err_r.get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buf[65536];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open_count;
            }
        }
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    result.exit_code = exit_status(status);
    result.out = common::replace_invalid_utf8(result.out);
    result.err = common::replace_invalid_utf8(result.err);
    return result;
}

void start_detached(const std::filesystem::path& program, const std::vector<std::string>& args,
                    const std::optional<std::vector<std::pair<std::string, std::string>>>& env,
                    const std::filesystem::path& cwd, start_mode) {
    // Everything the children need is prepared before fork: between fork and
    // exec only async-signal-safe calls are made.
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv = c_array(argv_text);
    std::vector<std::string> env_text;
    std::vector<char*> envp;
    if (env) {
        for (const auto& [name, value] : *env) env_text.push_back(name + "=" + value);
        envp = c_array(env_text);
    }
    char* const* child_env = env ? envp.data() : environ;
    std::string dir = cwd.string();

    fd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!null_fd) throw process_error(error_text(program, errno));
    // The grandchild reports a failed exec through this pipe; a successful
    // exec closes it (close-on-exec) and the parent reads nothing.
    fd report_r, report_w;
    make_pipe(report_r, report_w, program);

    pid_t middle = ::fork();
    if (middle < 0) throw process_error(error_text(program, errno));
    if (middle == 0) {
        // The middle child leaves at once, so the program is adopted by init
        // and never becomes a zombie of this process.
        ::setsid();
        pid_t pid = ::fork();
        if (pid != 0) ::_exit(pid < 0 ? 1 : 0);
        int err = 0;
        if (::dup2(null_fd.get(), 0) < 0 || ::dup2(null_fd.get(), 1) < 0 || ::dup2(null_fd.get(), 2) < 0) err = errno;
        if (!err && !dir.empty() && ::chdir(dir.c_str()) != 0) err = errno;
        if (!err) {
            ::execve(argv[0], argv.data(), child_env);
            err = errno;
        }
        ssize_t ignored = ::write(report_w.get(), &err, sizeof err);
        (void)ignored;
        ::_exit(127);
    }
    report_w.reset();
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {}
    if (exit_status(status) != 0) throw process_error(error_text(program, EAGAIN));
    int err = 0;
    ssize_t n;
    while ((n = ::read(report_r.get(), &err, sizeof err)) < 0 && errno == EINTR) {}
    if (n == static_cast<ssize_t>(sizeof err)) throw process_error(error_text(program, err));
}

// Linux programs have no Windows image names; and on a shared development
// machine, ending processes by name would reach other people's.
int end_processes_named(std::string_view) { return 0; }

std::vector<std::pair<std::string, std::string>> environment() {
    std::vector<std::pair<std::string, std::string>> out;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        out.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return out;
}

std::filesystem::path system_folder() { return "/usr/bin"; }

}  // namespace tavelin::platform
