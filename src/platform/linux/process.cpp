/*
 * Starts programs with posix_spawn and reaps them. run_process throws away the child's output and
 * reports only its exit status. run_process_with_input joins three close-on-exec pipes to the
 * child's standard streams. It then runs one poll loop that writes the input, drains both outputs
 * into capped buffers, and kills the child once the deadline passes. Both functions end in
 * wait_status, which retries on EINTR and gives a value only for a normal exit.
 */
#include "platform/linux/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <tuple>

#include "common/unique_fd.h"

extern char** environ;

namespace quorvel::platform {

namespace {

// The pointers borrow from `words`, which must outlive the result; the closing null ends the array
// as exec requires.
std::vector<char*> c_strings(const std::vector<std::string>& words) {
    std::vector<char*> out;
    out.reserve(words.size() + 1);
    for (const auto& w : words) out.push_back(const_cast<char*>(w.c_str()));
    out.push_back(nullptr);
    return out;
}

// Both ends close on exec; the child gets its ends through dup2.
bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return true;
}

std::optional<int> wait_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::nullopt;
    }
    // A death by signal, such as the SIGKILL sent on timeout, gives none, which callers turn into
    // -1 or a missing status.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return std::nullopt;
}

}  // namespace

int run_process(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    auto args = c_strings(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's chatter is not ours to show.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawnp looks args[0] up on PATH and passes this process's own environment, unlike the
    // posix_spawn used below.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    return wait_status(pid).value_or(-1);
}

std::optional<ProcessOutput> run_process_with_input(const std::vector<std::string>& argv,
                                                    const std::vector<std::string>& env,
                                                    std::string_view input,
                                                    std::chrono::milliseconds timeout,
                                                    size_t max_output) {
    if (argv.empty()) return std::nullopt;
    UniqueFd in_read, in_write, out_read, out_write, err_read, err_write;
    // If a later pipe fails, the ends already made are closed by their UniqueFd holders.
    if (!make_pipe(in_read, in_write) || !make_pipe(out_read, out_write) ||
        !make_pipe(err_read, err_write)) {
        return std::nullopt;
    }
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
    // The child starts with default signal handling and no blocked signals.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::nullopt;
    // The parent closes its copies of the child's ends, so the output pipes reach EOF when the
    // child exits and its input reaches EOF when in_write closes.
    in_read.reset();
    out_write.reset();
    err_write.reset();

    // Non-blocking ends let a partial write or an empty read return at once, so the loop never
    // stalls past the deadline.
    for (int fd : {in_write.get(), out_read.get(), err_read.get()}) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    // With no input the child sees EOF at once; a reset end reads as negative, and poll skips
    // negative fds.
    if (input.empty()) in_write.reset();

    ProcessOutput result;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t sent = 0;
    while (out_read.get() >= 0 || err_read.get() >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Example: with a 500 ms timeout, left drops to 0 after 500 ms, the child is killed, and
        // wait_status below gives no status.
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        std::array<pollfd, 3> polls{{{in_write.get(), POLLOUT, 0},
                                     {out_read.get(), POLLIN, 0},
                                     {err_read.get(), POLLIN, 0}}};
        // Waits no longer than the time left, so the deadline is checked again after each wake-up.
        int n = ::poll(polls.data(), polls.size(), static_cast<int>(left.count()));
        if (n < 0) {
            if (errno == EINTR) continue;
            ::kill(pid, SIGKILL);
            break;
        }
        if (in_write.get() >= 0 && polls[0].revents != 0) {
            // MSG_NOSIGNAL is for sockets only; a reader that went away shows
            // as EPIPE here because SIGPIPE is not allowed to end this process.
            sigset_t pipe_set, old;
            sigemptyset(&pipe_set);
            sigaddset(&pipe_set, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
            ssize_t w = ::write(in_write.get(), input.data() + sent, input.size() - sent);
            int write_errno = errno;
            if (w < 0 && write_errno == EPIPE) {
                // Take back the pending SIGPIPE before unblocking.
                timespec zero{0, 0};
                sigtimedwait(&pipe_set, nullptr, &zero);
            }
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            if (w > 0) sent += static_cast<size_t>(w);
            // Input stops on a real error, such as EPIPE from a child that closed its stdin, or
            // once every byte is sent; EAGAIN and EINTR just wait for the next poll.
            if ((w < 0 && write_errno != EAGAIN && write_errno != EINTR) || sent == input.size()) {
                in_write.reset();
            }
        }
        for (auto [index, fd, sink] :
             {std::tuple{1, &out_read, &result.out}, std::tuple{2, &err_read, &result.err}}) {
            if (fd->get() < 0 || polls[index].revents == 0) continue;
            char buf[4096];
            ssize_t r = ::read(fd->get(), buf, sizeof buf);
            if (r > 0) {
                // Bytes past max_output are still read and then dropped, so a chatty child never
                // blocks on a full pipe. Example: with max_output 10, 8 bytes held and 4096 read,
                // only 2 are appended.
                size_t room = max_output > sink->size() ? max_output - sink->size() : 0;
                sink->append(buf, std::min(room, static_cast<size_t>(r)));
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                // EOF or a real read error closes that end, and the loop ends once both output
                // ends are closed.
                fd->reset();
            }
        }
    }
    // Reaped after every way out of the loop (EOF, timeout or poll failure), so no zombie is left
    // behind.
    result.status = wait_status(pid);
    return result;
}

}  // namespace quorvel::platform
