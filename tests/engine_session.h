// SPDX-License-Identifier: GPL-3.0-or-later
// Drives a child process (normally the engine) over pipes for the session tests: send lines,
// read replies with a timeout, and collect the exit status, so that a hung engine fails a test
// instead of hanging the suite. POSIX only. Header-only: the test build compiles only *_test.cpp.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace session {

// Timeouts are generous because sanitizer builds on a busy two-core machine are slow; the
// environment variable QUELMAR_TIMEOUT_SCALE (a whole factor) multiplies them further, for
// example under TSan. The defaults below are scaled; a timeout passed explicitly is taken as it
// stands, so a test that waits for a reply with its own limit should pass scaledTimeout(limit).
inline int scaledTimeout(int milliseconds) {
    const char* scale = std::getenv("QUELMAR_TIMEOUT_SCALE");
    const int factor  = scale ? std::atoi(scale) : 1;
    return factor > 1 && factor <= 100 ? milliseconds * factor : milliseconds;
}

inline constexpr int LINE_TIMEOUT_MS = 20000;  // one reply line, before scaling
inline constexpr int EXIT_TIMEOUT_MS = 30000;  // from closing stdin to the exit, before scaling
inline int lineTimeout() { return scaledTimeout(LINE_TIMEOUT_MS); }
inline int exitTimeout() { return scaledTimeout(EXIT_TIMEOUT_MS); }

// How to start the child: the binary, its arguments (without argv[0]) and its working directory.
// The default is the engine in the ready-to-run directory, where egbb/ and the book are found.
struct SessionOptions {
#ifdef QUELMAR_ENGINE_PATH
    std::string binary = QUELMAR_ENGINE_PATH;
#else
    std::string binary;
#endif
    std::vector<std::string> arguments;
#ifdef QUELMAR_RUN_DIR
    std::string directory = QUELMAR_RUN_DIR;
#else
    std::string directory = ".";
#endif
};

// The exit of a child. `exitCode` is the status passed to exit(), or 128 + signal number when a
// signal ended it; a child that outlived its timeout is killed and reports timedOut with -1.
struct ExitStatus {
    int exitCode  = -1;
    bool timedOut = false;
};

struct SessionResult {
    std::string out;
    std::string err;
    int exitCode  = -1;
    bool timedOut = false;
};

// Splits text into lines without their '\n'; a final line without '\n' still counts.
inline std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

class EngineSession {
  public:
    explicit EngineSession(const SessionOptions& options = {}) { start(options); }
    EngineSession(const EngineSession&)            = delete;
    EngineSession& operator=(const EngineSession&) = delete;
    ~EngineSession() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        closeFd(inFd_);
        closeFd(outFd_);
        closeFd(errFd_);
    }

    // False when the child could not be started (fork or exec failed; the reason is in err()).
    bool started() const { return pid_ > 0 && !execFailed_; }

    // Sends one line (a '\n' is added). False when the child no longer reads its input.
    bool send(std::string_view line) { return sendRaw(std::string(line) + '\n'); }

    // Sends text as it stands. Replies are collected meanwhile, so a chatty child cannot block us.
    bool sendRaw(std::string_view text, int timeoutMs = lineTimeout()) {
        if (inFd_ < 0)
            return false;
        pending_.append(text);
        const auto deadline = deadlineIn(timeoutMs);
        while (!pending_.empty() && inFd_ >= 0 && !expired(deadline))
            pump(remaining(deadline));
        return inFd_ >= 0 && pending_.empty();
    }

    // The next stdout line (without '\n'), or nothing on timeout or end of output.
    std::optional<std::string> readLine(int timeoutMs = lineTimeout()) {
        const auto deadline = deadlineIn(timeoutMs);
        for (;;) {
            const std::size_t end = out_.find('\n', cursor_);
            if (end != std::string::npos) {
                std::string line = out_.substr(cursor_, end - cursor_);
                cursor_          = end + 1;
                return line;
            }
            if (outFd_ < 0) {
                if (cursor_ == out_.size())
                    return std::nullopt;
                std::string line = out_.substr(cursor_);
                cursor_          = out_.size();
                return line;
            }
            if (expired(deadline))
                return std::nullopt;
            pump(remaining(deadline));
        }
    }

    // Reads stdout lines until one starts with `prefix` and returns it; the skipped lines stay in
    // out(). Nothing on timeout or end of output.
    std::optional<std::string> waitFor(std::string_view prefix, int timeoutMs = lineTimeout()) {
        const auto deadline = deadlineIn(timeoutMs);
        for (;;) {
            std::optional<std::string> line = readLine(remaining(deadline));
            if (!line)
                return std::nullopt;
            if (std::string_view(*line).substr(0, prefix.size()) == prefix)
                return line;
        }
    }

    // End of input for the child (what a GUI closing the pipe looks like).
    void closeInput() {
        pending_.clear();
        closeFd(inFd_);
    }

    // Waits for the child to end while collecting its output; kills it when the timeout passes.
    ExitStatus wait(int timeoutMs = exitTimeout()) {
        if (reaped_ || pid_ <= 0)
            return exit_;  // never started: waitpid on pid -1 would reap somebody else's child
        const auto deadline = deadlineIn(timeoutMs);
        int status          = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_)
                break;
            if (done < 0 && errno != EINTR) {
                reaped_ = true;  // not our child any more: nothing to report
                return exit_;
            }
            if (expired(deadline)) {
                ::kill(pid_, SIGKILL);
                while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
                }
                exit_.timedOut = true;
                reaped_        = true;
                drain();
                return exit_;
            }
            pump(std::min(remaining(deadline), 10));
        }
        reaped_ = true;
        drain();
        if (WIFEXITED(status))
            exit_.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            exit_.exitCode = 128 + WTERMSIG(status);
        return exit_;
    }

    // Closes the input, waits and returns everything the child wrote.
    SessionResult finish(int timeoutMs = exitTimeout()) {
        closeInput();
        const ExitStatus status = wait(timeoutMs);
        return {out_, err_, status.exitCode, status.timedOut};
    }

    // Lets go of the lines readLine has returned. A long session (thousands of games) would
    // otherwise keep every line the child ever wrote, and each doubling of that buffer copies it
    // whole: a pause of a hundred milliseconds and more in which no reply is read. out() then
    // starts at the first line not yet read.
    void forgetReadLines() {
        out_.erase(0, cursor_);
        cursor_ = 0;
    }

    // Everything read so far, including lines already returned by readLine.
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

  private:
    using Clock = std::chrono::steady_clock;

    static Clock::time_point deadlineIn(int milliseconds) {
        return Clock::now() + std::chrono::milliseconds(milliseconds);
    }
    static bool expired(Clock::time_point deadline) { return Clock::now() >= deadline; }
    static int remaining(Clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return left > 0 ? int(left) : 0;
    }
    static void closeFd(int& fd) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    void start(const SessionOptions& options) {
        // Writing to a child that has ended must fail with EPIPE, not kill the test binary.
        ::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2], err[2], status[2];
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)
            || ::pipe2(status, O_CLOEXEC)) {
            err_ = "pipe failed\n";
            return;
        }
        // Everything the child needs is built before fork: after it only async-signal-safe calls.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(options.binary.c_str()));
        for (const std::string& argument : options.arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);

        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::signal(SIGPIPE, SIG_DFL);  // an ignored signal would stay ignored across exec
            if (::chdir(options.directory.c_str()) == 0)
                ::execv(argv[0], argv.data());
            const int reason = errno;
            (void)!::write(status[1], &reason, sizeof reason);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        ::close(status[1]);
        inFd_  = in[1];
        outFd_ = out[0];
        errFd_ = err[0];
        if (pid_ < 0) {
            err_ = "fork failed\n";
            ::close(status[0]);
            return;
        }
        // The status pipe closes on a successful exec; an errno arrives when chdir or exec failed.
        int reason = 0;
        ssize_t got;
        while ((got = ::read(status[0], &reason, sizeof reason)) < 0 && errno == EINTR) {
        }
        ::close(status[0]);
        if (got == sizeof reason) {
            execFailed_ = true;
            err_        = "cannot start " + options.binary + " in " + options.directory + ": "
                   + std::to_string(reason) + "\n";
        }
        ::fcntl(inFd_, F_SETFL, ::fcntl(inFd_, F_GETFL) | O_NONBLOCK);
    }

    // One round of waiting: writes pending input, reads whatever stdout and stderr hold.
    void pump(int timeoutMs) {
        pollfd fds[3] = {
            {outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}, {pending_.empty() ? -1 : inFd_, POLLOUT, 0}};
        if (fds[0].fd < 0 && fds[1].fd < 0 && fds[2].fd < 0) {
            ::usleep(useconds_t(std::min(timeoutMs, 10)) * 1000);
            return;
        }
        if (::poll(fds, 3, timeoutMs) <= 0)
            return;
        if (fds[0].revents)
            readInto(outFd_, out_);
        if (fds[1].revents)
            readInto(errFd_, err_);
        if (fds[2].revents)
            writePending();
    }

    void readInto(int& fd, std::string& buffer) {
        char chunk[4096];
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0)
            buffer.append(chunk, std::size_t(got));
        else if (got == 0 || errno != EINTR)
            closeFd(fd);
    }

    void writePending() {
        const ssize_t put = ::write(inFd_, pending_.data(), pending_.size());
        if (put > 0)
            pending_.erase(0, std::size_t(put));
        else if (put < 0 && errno != EAGAIN && errno != EINTR)
            closeInput();  // EPIPE: the child has closed its input or ended
    }

    // After the child has ended: collect what is left in the pipes without waiting for long.
    void drain() {
        const auto deadline = deadlineIn(1000);
        while ((outFd_ >= 0 || errFd_ >= 0) && !expired(deadline))
            pump(remaining(deadline));
    }

    pid_t pid_       = -1;
    bool reaped_     = false;
    bool execFailed_ = false;
    int inFd_ = -1, outFd_ = -1, errFd_ = -1;
    std::string pending_;
    std::string out_, err_;
    std::size_t cursor_ = 0;
    ExitStatus exit_;
};

// What the session tests read from a searching engine, in one place.

#ifdef QUELMAR_RUN_DIR
// Whether the default book is in the ready-to-run directory: it is built only where polyglot
// and scid-data are installed, so the book's cases run only then.
inline bool haveDefaultBook() { return access(QUELMAR_RUN_DIR "/performance.bin", R_OK) == 0; }
#endif

// Every stdout line up to and including the next one that starts with "bestmove"; fewer when
// the output ends or a line takes longer than timeoutMs.
inline std::vector<std::string> linesUntilBestmove(EngineSession& engine,
                                                   int timeoutMs = lineTimeout()) {
    std::vector<std::string> lines;
    while (std::optional<std::string> line = engine.readLine(timeoutMs)) {
        lines.push_back(*line);
        if (line->rfind("bestmove", 0) == 0)
            break;
    }
    return lines;
}

// Sends "isready" and returns the lines before "readyok": what the engine has printed and not
// yet been read. A second "bestmove", or a complaint about a command, shows here.
inline std::vector<std::string> linesUntilReady(EngineSession& engine) {
    engine.send("isready");
    std::vector<std::string> lines;
    while (std::optional<std::string> line = engine.readLine()) {
        if (*line == "readyok")
            break;
        lines.push_back(*line);
    }
    return lines;
}

// The move of a "bestmove" line: "bestmove e2e4 ponder e7e5 " gives "e2e4".
inline std::string bestmoveText(const std::string& line) {
    const std::string rest = line.substr(std::min<std::size_t>(line.size(), 9));
    return rest.substr(0, rest.find(' '));
}

// A search's output without its clock readings (" time N", " nps N"), one line after another:
// two searches of the same tree compare equal, as an option at its default must leave them.
inline std::string withoutClockReadings(const std::vector<std::string>& lines) {
    static const std::regex CLOCK_READINGS(" (time|nps) [0-9]+");
    std::string text;
    for (const std::string& line : lines)
        text += std::regex_replace(line, CLOCK_READINGS, "") + "\n";
    return text;
}

// One-shot: starts the child, sends the whole input, closes stdin and waits for the exit.
inline SessionResult runSession(std::string_view input, const SessionOptions& options = {},
                                int timeoutMs = exitTimeout()) {
    EngineSession session(options);
    session.sendRaw(input);
    return session.finish(timeoutMs);
}

// The same for the companion tool: `quelmar-tool <arguments>` with empty input.
#ifdef QUELMAR_TOOL_PATH
inline SessionResult runTool(std::vector<std::string> arguments, std::string_view input = {},
                             int timeoutMs = exitTimeout()) {
    SessionOptions options;
    options.binary    = QUELMAR_TOOL_PATH;
    options.arguments = std::move(arguments);
    return runSession(input, options, timeoutMs);
}
#endif

}  // namespace session
