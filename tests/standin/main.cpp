// A stand-in for yt-dlp. It records what it was given to the file named by
// STANDIN_RECORD, then carries out the steps in STANDIN_PLAN, separated by
// spaces:
//   out:HEX  err:HEX   write these bytes to stdout / stderr
//   sleep:MS           wait
//   wait:NAME          wait until a file NAME exists beside the record
//   mark:NAME          record "mark=NAME", after everything before it is written
//   input              read a line from stdin; at its end fail as yt-dlp does
//   tty                ask on the controlling terminal, as yt-dlp's getpass does;
//                      without one, say so on stderr and go on
//   spawn              start a child that lives until it is killed
//   flood:N            write N progress lines to stdout
//   exit:N             exit with code N
//   crash              die abnormally (a signal, or an access violation's code)
// Without "exit" or "crash" it exits 0 after the last step.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

const char lingerArgument[] = "--standin-linger";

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

long processId()
{
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

std::string programPath()
{
#ifdef _WIN32
    char path[MAX_PATH];
    const DWORD size = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::string(path, size);
#else
    char path[PATH_MAX];
    const ssize_t size = readlink("/proc/self/exe", path, sizeof path);
    return size > 0 ? std::string(path, static_cast<std::size_t>(size)) : std::string();
#endif
}

void record(int argc, char *argv[], std::ofstream &out)
{
    std::error_code error;
    out << "cwd=" << std::filesystem::current_path(error).generic_string() << '\n';
    out << "path=" << envOr("PATH", "") << '\n';
    out << "pythonioencoding=" << envOr("PYTHONIOENCODING", "") << '\n';
    out << "pid=" << processId() << '\n';
    out << "program=" << programPath() << '\n';
    for (int i = 1; i < argc; ++i)
        out << "arg=" << argv[i] << '\n';
    out.flush();
}

void writeAll(FILE *stream, const std::string &bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::fflush(stream);
}

// The test creates the file when it is ready for what comes next.
void waitForGate(const std::string &name)
{
    std::filesystem::path gate(envOr("STANDIN_RECORD", ""));
    gate.replace_filename(name);
    while (!std::filesystem::exists(gate))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// A child that lives until it is killed, as ffmpeg does for the real tool.
long spawn()
{
#ifdef _WIN32
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --standin-linger";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return -1;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return static_cast<long>(info.dwProcessId);
#else
    const pid_t child = fork();
    if (child == 0) {
        for (;;)
            pause();
    }
    return static_cast<long>(child);
#endif
}

[[noreturn]] void crash()
{
#ifdef _WIN32
    // What Windows reports for a program that dereferenced a null pointer,
    // without Wine's debugger stepping in.
    TerminateProcess(GetCurrentProcess(), 0xC0000005);
#else
    const rlimit noCore = { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);
    std::raise(SIGSEGV);
#endif
    std::abort();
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
            writeAll(stdout, buffer);
            buffer.clear();
        }
    }
    writeAll(stdout, buffer);
}

// Stops here for good when the terminal belongs to another process group.
void askOnTerminal(std::ofstream &log)
{
#ifdef _WIN32
    (void)log;
#else
    const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) {
        writeAll(stderr, "ERROR: no terminal to ask on\n");
        return;
    }
    const char question[] = "Password: ";
    [[maybe_unused]] const ssize_t written = write(tty, question, sizeof question - 1);
    char answer[64];
    const ssize_t size = read(tty, answer, sizeof answer);
    log << "tty=" << std::string(answer, size > 0 ? static_cast<std::size_t>(size) : 0) << '\n';
    log.flush();
    close(tty);
#endif
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc > 1 && std::string(argv[1]) == lingerArgument) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
#ifdef _WIN32
    // Bytes as given: no CR added before LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif

    std::ofstream log;
    if (const char *path = std::getenv("STANDIN_RECORD")) {
        log.open(path, std::ios::app | std::ios::binary);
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
            writeAll(stdout, fromHex(value));
        } else if (verb == "err") {
            writeAll(stderr, fromHex(value));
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
                writeAll(stderr, "ERROR: EOF when reading a line\n");
                return 1;
            }
            log << "input=" << line << '\n';
            log.flush();
        } else if (verb == "tty") {
            askOnTerminal(log);
        } else if (verb == "spawn") {
            log << "child=" << spawn() << '\n';
            log.flush();
        } else if (verb == "flood") {
            flood(std::stol(value));
        } else if (verb == "exit") {
            return std::stoi(value);
        } else if (verb == "crash") {
            crash();
        }
    }
    return 0;
}
