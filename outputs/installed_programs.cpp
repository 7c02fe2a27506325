#include "outputs/installed_programs.h"

#include <signal.h>
#include <unistd.h>

#include <system_error>

namespace mode13 {

std::filesystem::path own_folder() {
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : program.parent_path();
}

std::optional<Fault> find_installed_program(const std::string& name, const std::string& used_for,
                                            std::filesystem::path& program) {
    const std::filesystem::path folder = own_folder();
    const std::filesystem::path beside = folder / name;
    const std::filesystem::path installed = (folder / MODE13_READER_FROM_BINDIR / name).lexically_normal();
    for (const auto& candidate : {beside, installed}) {
        if (::access(candidate.c_str(), X_OK) == 0) {
            program = candidate;
            return std::nullopt;
        }
    }
    return Fault{
        name, "",
        "is neither in " + folder.string() + " nor in " + installed.parent_path().string() + ": " + used_for};
}

void child_default_signals() {
    // A signal that was ignored when the tool started (nohup's SIGHUP)
    // stays ignored here too. SIGPIPE, which the tool ignores for itself,
    // ends the child as it would any program.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        if (signal == SIGPIPE || now.sa_handler != SIG_IGN) {
            ::sigaction(signal, &plain, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace mode13
