// mode13-import-worker: the model reader that mode13-tool import runs in a
// process of its own (see worker_protocol.h). It reads the model with
// assimp, makes the character and writes its reply on descriptor 3; the
// tool limits its time and memory and writes the files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "import/worker_protocol.h"

#ifdef MODE13_ADDRESS_SANITIZER
// In the sanitizer build a crash inside assimp (which is not instrumented)
// ends the worker with its signal, as in any other build, and a fault the
// sanitizer finds aborts it; the tool says which.
extern "C" const char* __asan_default_options() {
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:abort_on_error=1";
}
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1"; }
#endif

namespace {

using namespace mode13;

// An allocation above the memory limit the tool set: the worker ends at
// once with a status that says so, before assimp can take it for a broken
// file.
void out_of_memory() { _exit(import::worker_memory_status); }

bool write_all(int fd, const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

int run(int argc, char** argv) {
    if (::fcntl(import::worker_reply_fd, F_GETFD) < 0) {
        std::fprintf(stderr, "%s: mode13-tool import runs this program; it writes its reply on descriptor %d\n",
                     import::worker_program, import::worker_reply_fd);
        return import::worker_usage_status;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    import::ImportOptions options;
    if (auto message = import::parse_worker_arguments(args, options)) {
        std::fprintf(stderr, "%s: %s\n", import::worker_program, message->c_str());
        return import::worker_usage_status;
    }
    std::set_new_handler(out_of_memory);

    // assimp's own messages (asserts, warnings it prints itself) go to this
    // process's stderr, which the tool discards; its logger is assimp's
    // silent default.
    import::WorkerReply reply;
    reply.fault = import::import_character(options, reply.character);
    if (!reply.fault) {
        const import::ImportedCharacter& c = reply.character;
        for (const size_t size : {c.mesh.size(), c.script.size(), c.picture.size()}) {
            if (size > import::largest_reply_file) {
                reply.fault = Fault{options.model.string(), "",
                                    "makes a file of " + std::to_string(size >> 20) +
                                        " MiB, more than the viewer reads"};
                reply.character = import::ImportedCharacter{};
                break;
            }
        }
    }
    const bool written = write_all(import::worker_reply_fd, import::encode_reply(reply));
    ::close(import::worker_reply_fd);
    return written ? 0 : import::worker_failed_status;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (...) {
        return mode13::import::worker_failed_status;
    }
}
