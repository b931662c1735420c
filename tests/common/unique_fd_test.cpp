/*
 * Checks UniqueFd, which owns one file descriptor. It closes the descriptor on destruction, on
 * reset and when another is assigned over it. It passes the descriptor on when moved, and gives it
 * up unclosed through release.
 */
#include "common/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

namespace quorvel {
namespace {

bool is_open(int fd) {
    // fcntl fails with EBADF only when fd is not an open descriptor, so any other result means
    // open.
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// Two open descriptors (a pipe's ends) that no guard holds yet.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int fds[2];
        // If pipe2 fails, both ends stay -1.
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read_end = fds[0];
            write_end = fds[1];
        }
    }
};

TEST(UniqueFd, ClosesWhatItHoldsExactlyOnce) {
    Pipe p;
    ASSERT_TRUE(is_open(p.read_end) && is_open(p.write_end));
    {
        UniqueFd held(p.read_end);
        EXPECT_TRUE(held.valid());
        EXPECT_EQ(held.get(), p.read_end);
    }
    EXPECT_FALSE(is_open(p.read_end));

    // A move hands the descriptor on: the one moved from closes nothing.
    UniqueFd target;
    {
        UniqueFd source(p.write_end);
        UniqueFd moved(std::move(source));
        // The moved-from guard is left empty, so leaving this block closes nothing.
        EXPECT_FALSE(source.valid());
        target = std::move(moved);
    }
    EXPECT_TRUE(is_open(p.write_end));
    EXPECT_EQ(target.get(), p.write_end);
    target.reset();
    EXPECT_FALSE(is_open(p.write_end));
    EXPECT_FALSE(target.valid());
}

TEST(UniqueFd, TakingAnotherClosesTheOldOne) {
    Pipe p;
    UniqueFd a(p.read_end);
    a.reset(p.write_end);
    EXPECT_FALSE(is_open(p.read_end));
    EXPECT_TRUE(is_open(p.write_end));

    Pipe q;
    UniqueFd b(q.read_end);
    b = UniqueFd(q.write_end);
    EXPECT_FALSE(is_open(q.read_end));
    EXPECT_TRUE(is_open(q.write_end));
}

TEST(UniqueFd, ReleaseHandsItOverAndCloseAnswersTheClose) {
    Pipe p;
    int released;
    {
        UniqueFd held(p.read_end);
        released = held.release();
        EXPECT_FALSE(held.valid());
    }
    EXPECT_EQ(released, p.read_end);
    EXPECT_TRUE(is_open(released));
    ::close(released);

    UniqueFd held(p.write_end);
    // close answers 0 when the descriptor it held was closed, and -1 when it held none.
    EXPECT_EQ(held.close(), 0);
    EXPECT_FALSE(is_open(p.write_end));
    // Nothing held: the failure shows, and the destructor has nothing to do.
    EXPECT_EQ(held.close(), -1);
}

}  // namespace
}  // namespace quorvel
