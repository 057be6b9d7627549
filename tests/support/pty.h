// A pseudo-terminal that a test holds for a program it starts: the master
// side read all the time by a thread of its own (a full terminal would hold
// the program up), what came kept for the test to look for.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace test_pty {

struct Pty {
    int master = -1;
    int slave = -1; // the test's own hold on the terminal, for its modes
    std::string slave_name;

    Pty() = default;
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty();

    // Opens the pair, the terminal sized `cols` x `rows`.
    bool open(int cols = 80, int rows = 25);

    // Started once the programs are forked: a fork with a second thread
    // running could leave the child a lock that nobody gives back.
    void start_reading();

    // True once the program has written `text`.
    bool shows(const std::string& text);
    // All the program has written so far.
    std::string seen_so_far();

    // Types the keys one by one, 20 ms apart; a string that starts with Esc
    // is one key's control sequence, written at once.
    void type(const std::string& keys) const;

private:
    std::mutex lock_;
    std::string seen_;
    std::atomic<bool> done_{false};
    std::thread reader_;
};

} // namespace test_pty
