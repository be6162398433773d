// A stand-in for yt-dlp. It records what it was given to the file named by
// STANDIN_RECORD, then carries out the steps in STANDIN_PLAN, separated by
// spaces:
//   out:HEX  err:HEX   write these bytes to stdout / stderr
//   sleep:MS           wait
//   wait:NAME          wait until a file NAME exists beside the record
//   mark:NAME          record "mark=NAME", after everything before it is written
//   input              read a line from stdin; at its end fail as yt-dlp does
//   spawn              start a child that lives until it is killed
//   flood:N            write N progress lines to stdout
//   exit:N             exit with code N
//   crash              die from a signal
// Without "exit" or "crash" it exits 0 after the last step.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string fromHex(const std::string &hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

const char *envOr(const char *name, const char *fallback)
{
    const char *value = std::getenv(name);
    return value ? value : fallback;
}

void record(int argc, char *argv[], std::ofstream &out)
{
    char cwd[4096] = {};
    if (!getcwd(cwd, sizeof cwd))
        cwd[0] = '\0';
    out << "cwd=" << cwd << '\n';
    out << "path=" << envOr("PATH", "") << '\n';
    out << "pythonioencoding=" << envOr("PYTHONIOENCODING", "") << '\n';
    out << "pid=" << getpid() << '\n';
    for (int i = 1; i < argc; ++i)
        out << "arg=" << argv[i] << '\n';
    out.flush();
}

void writeAll(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

// The test creates the file when it is ready for what comes next.
void waitForGate(const std::string &name)
{
    const char *record = std::getenv("STANDIN_RECORD");
    std::string path = record ? record : "";
    path = path.substr(0, path.rfind('/') + 1) + name;
    struct stat info;
    while (stat(path.c_str(), &info) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void flood(long lines)
{
    std::string buffer;
    char line[128];
    for (long i = 0; i < lines; ++i) {
        std::snprintf(
                line, sizeof line,
                "[download] %5.1f%% of ~ 812.34MiB at  9.87MiB/s ETA 01:23 (frag %ld/100000)\n",
                100.0 * static_cast<double>(i) / static_cast<double>(lines), i);
        buffer += line;
        if (buffer.size() > 16384) {
            writeAll(STDOUT_FILENO, buffer);
            buffer.clear();
        }
    }
    writeAll(STDOUT_FILENO, buffer);
}

} // namespace

int main(int argc, char *argv[])
{
    std::ofstream log;
    if (const char *path = std::getenv("STANDIN_RECORD")) {
        log.open(path, std::ios::app);
        record(argc, argv, log);
    }

    std::istringstream plan(envOr("STANDIN_PLAN", ""));
    std::string step;
    while (plan >> step) {
        const std::size_t colon = step.find(':');
        const std::string verb = step.substr(0, colon);
        const std::string value =
                colon == std::string::npos ? std::string() : step.substr(colon + 1);
        if (verb == "out") {
            writeAll(STDOUT_FILENO, fromHex(value));
        } else if (verb == "err") {
            writeAll(STDERR_FILENO, fromHex(value));
        } else if (verb == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(value)));
        } else if (verb == "wait") {
            waitForGate(value);
        } else if (verb == "mark") {
            log << "mark=" << value << '\n';
            log.flush();
        } else if (verb == "input") {
            std::string line;
            if (!std::getline(std::cin, line)) {
                writeAll(STDERR_FILENO, "ERROR: EOF when reading a line\n");
                return 1;
            }
            log << "input=" << line << '\n';
            log.flush();
        } else if (verb == "spawn") {
            const pid_t child = fork();
            if (child == 0) {
                for (;;)
                    pause();
            }
            log << "child=" << child << '\n';
            log.flush();
        } else if (verb == "flood") {
            flood(std::stol(value));
        } else if (verb == "exit") {
            return std::stoi(value);
        } else if (verb == "crash") {
            const rlimit noCore = { 0, 0 };
            setrlimit(RLIMIT_CORE, &noCore);
            std::raise(SIGSEGV);
        }
    }
    return 0;
}
