/*
 * Turns presented frames into a video file held in memory. APNG frames go to a writer in this
 * process; the other formats go over a socket pair to a forked encoder, which gets a header, then
 * each frame's pixels and palette, and answers with one letter, K or E, followed by the video or
 * the reason. The calls run video_start, video_add_frame for each frame, then video_finish. The
 * first fault stays in writer.error, and frames after it are dropped.
 */
#include "outputs/video_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "outputs/installed_programs.h"
#include "outputs/interrupt.h"
#include "outputs/palette_files.h"

namespace mode13 {

namespace {

constexpr const char* encoder_name = "mode13-video-encoder";
// end_encoder turns this status into its own message, so an encoder that itself exits with 127 is
// reported the same way.
constexpr int encoder_exec_status = 127;  // the encoder's program could not be run

std::filesystem::path encoder_program;  // set by set_video_encoder_program; empty: looked for

Fault encoder_fault(const VideoWriter& writer, const std::string& what) {
    return Fault{writer.name, "", "cannot be written: " + what};
}

// The child, between fork and exec: only calls that are safe there.
[[noreturn]] void become_encoder(const char* program, pid_t parent, int socket, int null_fd) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that ends after the prctl call; one already gone shows
    // as a changed parent id.
    if (::getppid() != parent) {
        _exit(encoder_exec_status);
    }
    child_default_signals();
    // One socket is both input and output. The copies dup2 makes lack the originals' close-on-exec
    // flag, so they outlive execv.
    if (::dup2(socket, 0) < 0 || ::dup2(socket, 1) < 0 || ::dup2(null_fd, 2) < 0) {
        _exit(encoder_exec_status);
    }
    ::close_range(3, ~0u, 0);
    char* const argv[] = {const_cast<char*>(program), nullptr};
    ::execv(program, argv);
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which must not run or be written twice.
    _exit(encoder_exec_status);
}

// Sends every byte to the encoder; false when it has gone or a signal came.
bool send_all(VideoWriter& writer, const uint8_t* bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        // With MSG_NOSIGNAL an encoder that has gone gives an error here instead of a SIGPIPE that
        // would end this process.
        const ssize_t sent = ::send(writer.socket, bytes + done, count - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR && interrupt_pending() == 0) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        // A stream socket may take only part of the bytes, so the next send goes on from there.
        done += static_cast<size_t>(sent);
    }
    return true;
}

// Waits for the encoder to end; its status, or -1 after a signal, when it
// is killed instead.
int wait_for_encoder(VideoWriter& writer, bool kill_it) {
    if (kill_it) {
        ::kill(writer.encoder, SIGKILL);
    }
    int status = 0;
    // A signal only restarts the wait, but a pending interrupt kills the encoder first, so that
    // the next wait ends soon.
    while (::waitpid(writer.encoder, &status, 0) < 0) {
        if (errno != EINTR) {
            status = -1;
            break;
        }
        if (interrupt_pending() != 0) {
            ::kill(writer.encoder, SIGKILL);
        }
    }
    // Once the child is reaped its pid may go to another process, so the signal handler must no
    // longer hold it.
    interrupt_forget_child(writer.registration);
    writer.registration = -1;
    writer.encoder = -1;
    if (writer.socket >= 0) {
        ::close(writer.socket);
        writer.socket = -1;
    }
    return status;
}

// Ends the input, takes the encoder's answer and waits for it: the video's
// bytes, or the fault in writer.error.
void end_encoder(VideoWriter& writer, std::vector<uint8_t>& bytes) {
    ::shutdown(writer.socket, SHUT_WR);
    // Shutting down only the sending side shows the encoder the end of its input while its answer
    // can still come back. The answer is read to its end before the wait, since an encoder blocked
    // on sending a large video would never exit.
    std::vector<uint8_t> answer;
    uint8_t block[1 << 16];
    bool interrupted = false;
    for (;;) {
        const ssize_t got = ::recv(writer.socket, block, sizeof block, 0);
        if (got < 0 && errno == EINTR) {
            if (interrupt_pending() != 0) {
                interrupted = true;
                break;
            }
            continue;
        }
        if (got <= 0) {
            break;
        }
        answer.insert(answer.end(), block, block + got);
    }
    const int status = wait_for_encoder(writer, interrupted);
    // The order of these tests matters. An interrupt comes first, because the encoder killed for
    // it would otherwise count as crashed; a crash comes before the answer, which may be cut
    // short.
    if (interrupted || interrupt_pending() != 0) {
        writer.error = Fault{writer.name, "", "interrupted"};
    } else if (WIFSIGNALED(status)) {
        writer.error = encoder_fault(
            writer, std::string("the video encoder crashed (") + strsignal(WTERMSIG(status)) + ")");
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == encoder_exec_status) {
        writer.error = encoder_fault(writer, "the video encoder " + writer.program + " cannot be run");
    } else if (!answer.empty() && answer[0] == 'E') {
        writer.error = encoder_fault(writer, std::string(answer.begin() + 1, answer.end()));
    } else if (answer.empty() || answer[0] != 'K' || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // The letter K alone is not enough: the exit status must also be 0 before the bytes count
        // as a whole video.
        writer.error = encoder_fault(writer, "the video encoder ended without the video");
    } else {
        bytes.assign(answer.begin() + 1, answer.end());
    }
}

}  // namespace

std::optional<VideoFormat> video_format_for(const std::filesystem::path& path) {
    const std::string extension = lowercase_extension(path);
    if (extension == ".mp4") {
        return VideoFormat::mp4;
    }
    if (extension == ".webm") {
        return VideoFormat::webm;
    }
    if (extension == ".webp") {
        return VideoFormat::webp;
    }
    if (extension == ".apng" || extension == ".png") {
        return VideoFormat::apng;
    }
    return std::nullopt;
}

const char* video_format_name(VideoFormat format) {
    switch (format) {
    case VideoFormat::mp4:
        return "MP4";
    case VideoFormat::webm:
        return "WebM";
    case VideoFormat::webp:
        return "WebP";
    case VideoFormat::apng:
        break;
    }
    return "APNG";
}

RateFraction rate_fraction(double rate, uint32_t limit) {
    // The convergents of the continued fraction, up to the first that is
    // the rate to within rounding, or the last whose parts fit.
    uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    // For 14.5 the first whole part is 14, giving 14/1, and rest becomes 1 / 0.5 = 2; the next
    // step gives (2 * 14 + 1) / (2 * 1 + 0) = 29/2, which is exact.
    double rest = rate;
    // The answer when no convergent is taken: a rate of 70000 with limit 65535 gives 65535/1, and
    // a rate of 0 gives 1/1.
    RateFraction best{std::max<uint32_t>(1, static_cast<uint32_t>(std::min<double>(std::round(rate), limit))),
                      1};
    for (int step = 0; step < 40; ++step) {
        const double whole = std::floor(rest);
        // Tested as a double, before the cast, because converting a value too large for the
        // integer type is undefined.
        if (whole > static_cast<double>(limit)) {
            break;
        }
        const auto a = static_cast<uint64_t>(whole);
        // The factors are at most limit, which has 32 bits, so the products and sums fit in 64.
        const uint64_t p = a * p1 + p0;
        const uint64_t q = a * q1 + q0;
        if (p > limit || q > limit) {
            break;
        }
        // A rate below 1 starts with the convergent 0/1, which is no usable rate; 0.5 goes on to
        // 1/2.
        if (p > 0) {
            best = RateFraction{static_cast<uint32_t>(p), static_cast<uint32_t>(q)};
        }
        // The tolerance keeps rounding noise in the double from leading on to needlessly long
        // fractions, and a rest without a fractional part would divide by zero below.
        if (std::fabs(static_cast<double>(p) / static_cast<double>(q) - rate) <= rate * 1e-9 ||
            rest == whole) {
            break;
        }
        p0 = p1;
        q0 = q1;
        p1 = p;
        q1 = q;
        rest = 1.0 / (rest - whole);
    }
    return best;
}

std::optional<std::string> video_size_fault(VideoFormat format, ImageShape shape) {
    const int largest = largest_video_side(format);
    if (shape.width() <= largest && shape.height() <= largest) {
        return std::nullopt;
    }
    return std::string(video_format_name(format)) + " frames are at most " + std::to_string(largest) +
           " pixels a side, and these would be " + std::to_string(shape.width()) + " x " +
           std::to_string(shape.height());
}

void set_video_encoder_program(const std::filesystem::path& program) { encoder_program = program; }

VideoWriter::~VideoWriter() {
    // A writer whose encoder never started, or was already waited for, holds -1 and has nothing to
    // stop.
    if (encoder > 0) {
        wait_for_encoder(*this, true);
    }
}

std::optional<Fault> video_start(VideoWriter& writer, VideoFormat format, const std::string& name,
                                 ImageShape shape, RateFraction rate) {
    writer.format = format;
    writer.name = name;
    writer.shape = shape;
    writer.rate = rate;
    if (format == VideoFormat::apng) {
        // An APNG frame's delay is two 16-bit numbers.
        apng_start(writer.apng, name, shape, rate_fraction(rate.value(), 0xffff));
        return std::nullopt;
    }
    std::filesystem::path program = encoder_program;
    if (program.empty()) {
        if (auto error = find_installed_program(encoder_name, "videos are made with it", program)) {
            return error;
        }
    }
    // Close-on-exec keeps other programs from inheriting an end: a stray copy of the encoder's
    // would hide its exit from recv.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return encoder_fault(writer,
                             std::string("the video encoder cannot be started: ") + std::strerror(errno));
    }
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = null_fd < 0 ? -1 : ::fork();
    if (pid == 0) {
        become_encoder(program.c_str(), parent, ends[1], null_fd);
    }
    // Saved before the closes can change it; it is the reason whether open or fork failed. The
    // parent must close its copy of ends[1], or recv would not see the encoder go.
    const int fork_error = errno;
    ::close(ends[1]);
    if (null_fd >= 0) {
        ::close(null_fd);
    }
    if (pid < 0) {
        ::close(ends[0]);
        return encoder_fault(
            writer, std::string("the video encoder cannot be started: ") + std::strerror(fork_error));
    }
    writer.program = program.string();
    writer.encoder = pid;
    writer.socket = ends[0];
    writer.registration = interrupt_add_child(pid);  // a second signal kills it from the handler
    VideoStreamHeader header;
    header.format = static_cast<uint8_t>(format);
    header.scale = static_cast<uint8_t>(shape.scale);
    header.aspect = shape.aspect ? 1 : 0;
    header.rate_num = rate.num;
    header.rate_den = rate.den;
    // The struct goes as its bytes in memory, so both programs must agree on its layout. A failed
    // send is not reported here: the next frame or end_encoder meets the lost encoder.
    send_all(writer, reinterpret_cast<const uint8_t*>(&header), sizeof header);
    return std::nullopt;
}

void video_add_frame(VideoWriter& writer, std::span<const uint8_t, screen_size> frame,
                     std::span<const uint8_t, palette_size> dac) {
    if (writer.error) {
        return;
    }
    writer.frames += 1;
    if (writer.format == VideoFormat::apng) {
        // The frame is shaped here, while the encoder gets the plain screen and learns the shape
        // from the header.
        apng_add_frame(writer.apng, shape_frame(frame, writer.shape), dac);
        writer.error = writer.apng.error;
        return;
    }
    if (interrupt_pending() != 0) {
        writer.error = Fault{writer.name, "", "interrupted"};
        return;
    }
    // The encoder answers before the end of the frames only when it has
    // failed, or it has gone: the run then ends with its reason.
    uint8_t peek = 0;
    const bool sent =
        send_all(writer, frame.data(), frame.size()) && send_all(writer, dac.data(), dac.size());
    // Normally nothing waits and recv gives -1. A 1 means an early answer and a 0 a closed socket;
    // peeking leaves the answer's first letter for end_encoder to read.
    if (!sent || ::recv(writer.socket, &peek, 1, MSG_PEEK | MSG_DONTWAIT) >= 0) {
        std::vector<uint8_t> none;
        end_encoder(writer, none);
        // Even an early answer of K, which end_encoder accepts, is a fault while frames are still
        // coming.
        if (!writer.error) {
            writer.error = encoder_fault(writer, "the video encoder ended before the frames did");
        }
    }
}

std::optional<Fault> video_finish(VideoWriter& writer, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (writer.format == VideoFormat::apng) {
        // Only APNG needs this test here; for the other formats the encoder's answer decides.
        if (!writer.error && writer.frames == 0) {
            writer.error = encoder_fault(writer, "no frame was presented");
        }
        return writer.error ? writer.error : apng_finish(writer.apng, bytes);
    }
    if (writer.error || writer.encoder < 0) {
        wait_for_encoder(writer, true);
        return writer.error;
    }
    end_encoder(writer, bytes);
    return writer.error;
}

}  // namespace mode13
