// Helpers for the benchmarks that compare a whole job with an anchor measured
// in the same run: rounds alternate between the two so that a busy machine
// slows both alike, and the medians are compared.
#pragma once
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;     // user + system time of the child
    long peakRssKiB = 0;  // the child's peak resident set
    int exitCode = -1;
};

inline double ms(const timeval& t) {
    return t.tv_sec * 1e3 + t.tv_usec / 1e3;
}

// Runs `job` in a forked child (its exit code is the job's result) and
// measures that child alone.
inline Sample inChild(const std::function<int()>& job) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::fflush(nullptr);
        _exit(job());
    }
    Sample s;
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return s;
    s.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    s.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
    s.peakRssKiB = usage.ru_maxrss;
    s.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return s;
}

// Runs a program as its own process (argv[0] looked up in PATH), output to /dev/null.
inline int runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) return 126;
    execvp(argv[0], argv.data());
    return 127;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Comparison {
    std::vector<Sample> ours, anchor;
};

// `rounds` alternating runs of both, after one warm-up run of each.
inline Comparison interleave(int rounds, const std::function<Sample()>& ours,
                             const std::function<Sample()>& anchor) {
    ours();
    anchor();
    Comparison c;
    for (int i = 0; i < rounds; ++i) {
        c.ours.push_back(ours());
        c.anchor.push_back(anchor());
    }
    return c;
}

inline double medianOf(const std::vector<Sample>& samples, double Sample::*field) {
    std::vector<double> v;
    for (const auto& s : samples) v.push_back(s.*field);
    return median(v);
}

// One line per measure: both medians and their ratio against the bound.
inline void report(const std::string& what, const Comparison& c, const std::string& anchorName,
                   double bound) {
    const double oursCpu = medianOf(c.ours, &Sample::cpuMs), anchorCpu = medianOf(c.anchor, &Sample::cpuMs);
    const double oursWall = medianOf(c.ours, &Sample::wallMs),
                 anchorWall = medianOf(c.anchor, &Sample::wallMs);
    std::printf("%s: %zu interleaved rounds, medians\n", what.c_str(), c.ours.size());
    std::printf("  cpu   %9.2f ms  against %s %9.2f ms  ratio %.2f (bound %.2f)\n", oursCpu,
                anchorName.c_str(), anchorCpu, anchorCpu > 0 ? oursCpu / anchorCpu : 0.0, bound);
    std::printf("  wall  %9.2f ms  against %s %9.2f ms  ratio %.2f\n", oursWall, anchorName.c_str(),
                anchorWall, anchorWall > 0 ? oursWall / anchorWall : 0.0);
}

}  // namespace bench
