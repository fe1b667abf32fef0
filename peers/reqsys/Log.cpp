/*
 * Writes timestamped lines to standard error and, after openLogFile, to an append-only file as
 * well. One mutex guards the file descriptor and keeps each line whole when callers write at the
 * same time.
 */
#include "Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <mutex>

namespace quorvex::reqsys {

namespace {
std::mutex logMutex;
// -1 means no file is open. Until openLogFile succeeds, log writes to standard error only.
int logFd = -1;
}  // namespace

void openLogFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (logFd >= 0) ::close(logFd);
    logFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

void log(std::string_view line) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ ", &tm);
    std::string text = stamp;
    text += "reqsys: ";
    text += line;
    text += '\n';
    // The lock covers only the writes, so formatting runs unlocked. Each line reaches both outputs
    // before another caller's line does.
    std::lock_guard<std::mutex> lock(logMutex);
    ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    if (logFd >= 0) ignored = ::write(logFd, text.data(), text.size());
    (void)ignored;
}

}  // namespace quorvex::reqsys
