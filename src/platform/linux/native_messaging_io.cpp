// The native host's reads: the browser's frames on standard input, and the
// program's one-line answer on the link socket.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "common/unique_fd.h"
#include "platform/files.h"
#include "platform/native_messaging.h"
#include "platform/unix_socket.h"

namespace quorvel::platform::native_messaging {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Reads up to `size` bytes, fewer only at the end of input.
Result<size_t, FrameError> read_fully(int fd, char* buffer, size_t size) {
    // A pipe may deliver a frame in pieces, so reads repeat until size bytes arrive or read
    // returns 0. Example: size 4, reads give 3 then 0, so 3 is returned and read_frame reports
    // CutShort.
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            return FrameError{FrameError::Kind::Unreadable,
                              fmt::format("standard input: {}", std::strerror(errno))};
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// Builds {"error": text}, the key main looks up to copy the message to standard error.
Json error(std::string text) {
    return Json{{"error", std::move(text)}};
}

// Clamped at zero: once the deadline has passed, poll is given 0 and returns at once.
std::chrono::milliseconds left(SteadyClock::time_point deadline) {
    auto rest =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return std::max(rest, std::chrono::milliseconds(0));
}

}  // namespace

// A frame is a 4-byte length in the machine's own byte order, followed by that many bytes. An
// empty optional means the input ended cleanly between frames.
Result<std::optional<std::string>, FrameError> read_frame(int fd, uint32_t max_bytes) {
    uint32_t length = 0;
    char head[sizeof length];
    auto got = read_fully(fd, head, sizeof head);
    if (!got) return got.error();
    if (*got == 0) return std::optional<std::string>();
    if (*got < sizeof head) {
        return FrameError{FrameError::Kind::CutShort, "the input ended inside a length"};
    }
    std::memcpy(&length, head, sizeof length);
    // The length is checked before the buffer is allocated, so an oversized length costs no
    // memory.
    if (length > max_bytes) {
        return FrameError{FrameError::Kind::TooLong,
                          fmt::format("the message is longer than {} bytes", max_bytes)};
    }
    // A zero length gives an empty message, not end of input: read_fully returns 0 at once and
    // passes the short-read check.
    std::string text(length, '\0');
    got = read_fully(fd, text.data(), length);
    if (!got) return got.error();
    if (*got < length) {
        return FrameError{
            FrameError::Kind::CutShort,
            fmt::format("the input ended {} bytes into a message of {}", *got, length)};
    }
    return std::optional<std::string>(std::move(text));
}

Result<void> write_frame(int fd, const Json& message) {
    if (auto wrote = write_fully(fd, frame(message)); !wrote) {
        return AppError::from_errno(wrote.error().value());
    }
    return {};
}

Json ask_running_program(const fs::path& socket_path, std::chrono::milliseconds deadline) {
    auto until = SteadyClock::now() + deadline;
    sockaddr_un addr;
    // sun_path has a fixed size; a path that does not fit is refused here rather than cut short.
    if (!fill_unix_address(socket_path, addr)) {
        return error(fmt::format("Quorvel could not be reached: {} is too long a path",
                                 socket_path.string()));
    }

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        return error(fmt::format("Quorvel could not be reached: {}", std::strerror(errno)));
    }
    // Bounds a connect that waits for room in a full listen queue.
    auto ms = deadline.count();
    // Example: 2500 ms gives 2 s and 500000 µs.
    timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        int failure = errno;
        // No socket file, or a file nobody listens on, or a missing folder on the path: all mean
        // the program is not running.
        if (failure == ENOENT || failure == ECONNREFUSED || failure == ENOTDIR) {
            return error(std::string(kNotRunning));
        }
        if (failure == EAGAIN || failure == EINPROGRESS || failure == ETIMEDOUT) {
            return error("Quorvel did not answer in time");
        }
        return error(fmt::format("Quorvel could not be reached: {}", std::strerror(failure)));
    }
    // Whoever listens there gets no say unless it is this user: the key goes
    // to our own program's extension only.
    if (unix_peer_uid(fd.get()) != ::geteuid()) {
        return error("the link socket is another user's, not Quorvel's");
    }

    std::string said;
    char buffer[1024];
    while (true) {
        pollfd wait{fd.get(), POLLIN, 0};
        // Each wait gets only what remains of the single deadline, so several partial reads cannot
        // extend it.
        int ready = ::poll(&wait, 1, static_cast<int>(left(until).count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return error("Quorvel did not answer in time");
        if (ready < 0) return error(fmt::format("Quorvel's answer: {}", std::strerror(errno)));
        // MSG_DONTWAIT keeps a readiness that turns out empty from blocking past the deadline;
        // EAGAIN goes back to poll.
        ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return error(fmt::format("Quorvel's answer: {}", std::strerror(errno)));
        // The program closes its end after answering, so end of stream marks the whole answer.
        if (n == 0) break;
        said.append(buffer, static_cast<size_t>(n));
        // Checked after each append, so the text never grows past the limit by more than one
        // buffer.
        if (said.size() > kMaxLinkAnswerBytes) return error("Quorvel's answer is too long");
    }
    return relay_link_answer(said);
}

}  // namespace quorvel::platform::native_messaging
