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
//   update             replace its own file as yt-dlp -U does, the old one
//                      kept beside it as FILE.old
//   aside              only move its own file aside to FILE.old, as yt-dlp -U
//                      does before it puts the new one in its place
//   flood:N            write N progress lines to stdout
//   line:N             write N letters to stdout, with no space or line break
//   write:HEX          create the file of that UTF-8 name and write to it, keeping it
//                      open to the end, as ffmpeg does with what it converts to
//   exit:N             exit with code N
//   crash              die abnormally (a signal, or an access violation's code)
// Without "exit" or "crash" it exits 0 after the last step.
//
// Asked --version, as the window asks after it has been shown, it carries
// out STANDIN_VERSION_PLAN instead, by default printing today's date as a
// current yt-dlp does, and records to STANDIN_VERSION_RECORD, if set, so
// that the downloads' record stays theirs alone.
//
// It starts as the one-file release of yt-dlp does: the program started
// unpacks a file into _MEI<pid> in the temporary folder (TMPDIR, or TMP
// and TEMP on Windows), runs the plan in a child of its own, which keeps
// that file open as Python keeps its libraries, and removes the folder
// only once the child has ended, so not when it is killed itself. On
// Windows, without "--encoding utf-8" among its arguments, it writes the
// text of out: and err: in the ANSI code page, dropping what the page
// lacks, as yt-dlp.exe does into a pipe whatever PYTHONIOENCODING says.
// Besides what it was given it records the folder it unpacked, the child's
// id and, on Windows, the code page, both processes' console windows and
// the limits of the job it runs in.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <csignal>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

const char lingerArgument[] = "--standin-linger";
const char workerArgument[] = "--standin-worker";
const char unpackedFile[] = "python3.dll";

// Asked --version: the plan and the record are the version's own. The
// Windows worker is told so on its command line.
bool askedVersion = false;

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

std::string todaysVersion()
{
    const std::time_t now = std::time(nullptr);
    char date[16];
    std::strftime(date, sizeof date, "%Y.%m.%d\n", std::gmtime(&now));
    std::string hex;
    for (const char *c = date; *c; ++c) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(*c));
        hex += pair;
    }
    return "out:" + hex;
}

const char *recordFile()
{
    return std::getenv(askedVersion ? "STANDIN_VERSION_RECORD" : "STANDIN_RECORD");
}

std::string planText()
{
    if (!askedVersion)
        return envOr("STANDIN_PLAN", "");
    const char *plan = std::getenv("STANDIN_VERSION_PLAN");
    return plan ? plan : todaysVersion();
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
    out << "tmpdir=" << envOr("TMPDIR", "") << '\n';
    out << "tmp=" << envOr("TMP", "") << '\n';
    out << "temp=" << envOr("TEMP", "") << '\n';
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
    std::filesystem::path gate(recordFile() ? recordFile() : "");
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

// A running program's file may be renamed, not removed: yt-dlp moves itself
// aside and leaves the removal of FILE.old to a process of its own.
// The program moved aside; where it went.
std::filesystem::path moveSelfAside()
{
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    const std::filesystem::path self(
            std::wstring(path, GetModuleFileNameW(nullptr, path, MAX_PATH)));
#else
    const std::filesystem::path self(programPath());
#endif
    std::filesystem::path old = self;
    old += ".old";
    std::error_code error;
    std::filesystem::remove(old, error);
    std::filesystem::rename(self, old, error);
    return old;
}

void replaceSelf()
{
    const std::filesystem::path old = moveSelfAside();
    std::filesystem::path self = old;
    self.replace_extension();
    std::error_code error;
    std::filesystem::copy_file(old, self, error);
    std::filesystem::permissions(self, std::filesystem::status(old, error).permissions(), error);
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

// One word, as a progress bar or a dump that never breaks its line might be:
// nothing for the log to wrap at.
void longLine(long length)
{
    std::string buffer;
    for (long i = 0; i < length; ++i) {
        buffer += static_cast<char>('a' + i % 26);
        if (buffer.size() == 16384) {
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

// What yt-dlp.exe's Python makes of its text in a pipe: the ANSI code
// page, with errors='ignore'. Each character on its own, so that one the
// page lacks is dropped rather than given a look-alike.
std::string encoded(const std::string &utf8, bool keepUtf8)
{
#ifdef _WIN32
    const UINT page = GetACP();
    if (keepUtf8 || page == CP_UTF8)
        return utf8;
    const int length =
            MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    std::string bytes;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const int units = IS_HIGH_SURROGATE(wide[i]) && i + 1 < wide.size() ? 2 : 1;
        char buffer[8];
        BOOL lacking = FALSE;
        const int size = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, wide.data() + i, units,
                                             buffer, sizeof buffer, nullptr, &lacking);
        if (size > 0 && !lacking)
            bytes.append(buffer, static_cast<std::size_t>(size));
        i += static_cast<std::size_t>(units - 1);
    }
    return bytes;
#else
    (void)keepUtf8;
    return utf8;
#endif
}

// Held open until the process ends, whichever way.
void keepWriting(const std::string &utf8Name)
{
    static std::vector<std::unique_ptr<std::ofstream>> open;
    open.push_back(
            std::make_unique<std::ofstream>(std::filesystem::u8path(utf8Name), std::ios::binary));
    *open.back() << "converted so far\n";
    open.back()->flush();
}

// Carries out the plan; the exit code.
int runPlan(std::ofstream &log, bool keepUtf8)
{
    std::istringstream plan(planText());
    std::string step;
    while (plan >> step) {
        const std::size_t colon = step.find(':');
        const std::string verb = step.substr(0, colon);
        const std::string value =
                colon == std::string::npos ? std::string() : step.substr(colon + 1);
        if (verb == "out") {
            writeAll(stdout, encoded(fromHex(value), keepUtf8));
        } else if (verb == "err") {
            writeAll(stderr, encoded(fromHex(value), keepUtf8));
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
        } else if (verb == "update") {
            replaceSelf();
        } else if (verb == "aside") {
            moveSelfAside();
        } else if (verb == "flood") {
            flood(std::stol(value));
        } else if (verb == "line") {
            longLine(std::stol(value));
        } else if (verb == "write") {
            keepWriting(fromHex(value));
        } else if (verb == "exit") {
            return std::stoi(value);
        } else if (verb == "crash") {
            crash();
        }
    }
    return 0;
}

bool asksVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--version")
            return true;
    }
    return false;
}

bool asksForUtf8(int argc, char *argv[])
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--encoding" && std::string(argv[i + 1]) == "utf-8")
            return true;
    }
    return false;
}

std::filesystem::path unpack(std::ofstream &log)
{
    std::error_code error;
    const std::filesystem::path folder =
            std::filesystem::temp_directory_path(error) / ("_MEI" + std::to_string(processId()));
    std::filesystem::create_directories(folder, error);
    std::ofstream(folder / unpackedFile, std::ios::binary) << "the Python runtime\n";
    log << "unpacked=" << folder.generic_u8string() << '\n';
    log.flush();
    return folder;
}

// The child that does the work; what it ended with, as an exit code on
// Windows and a wait status on Unix.
#ifdef _WIN32
DWORD runWorker(bool keepUtf8)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --standin-worker "
            + (keepUtf8 ? L"utf-8 " : L"ansi ") + std::to_wstring(GetCurrentProcessId())
            + (askedVersion ? L" version" : L"");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &info))
        return 127;
    CloseHandle(info.hThread);
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 127;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    return code;
}
#else
int runWorker(std::ofstream &log, bool keepUtf8)
{
    const pid_t worker = fork();
    if (worker == 0) {
        log << "worker=" << processId() << '\n';
        log.flush();
        std::exit(runPlan(log, keepUtf8));
    }
    // Short of processes the plan still runs, for the tests of that case;
    // its exit code as a wait status.
    if (worker < 0)
        return runPlan(log, keepUtf8) << 8;
    int status = 0;
    while (waitpid(worker, &status, 0) < 0 && errno == EINTR) { }
    return status;
}
#endif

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

#ifdef _WIN32
    askedVersion = asksVersion(argc, argv)
            || (argc > 4 && std::string(argv[1]) == workerArgument
                && std::string(argv[4]) == "version");
#else
    askedVersion = asksVersion(argc, argv);
#endif
    std::ofstream log;
    const char *recordPath = recordFile();
    if (recordPath)
        log.open(recordPath, std::ios::app | std::ios::binary);

#ifdef _WIN32
    if (argc > 3 && std::string(argv[1]) == workerArgument) {
        log << "worker=" << processId() << '\n';
        log << "workerconsole=" << reinterpret_cast<std::uintptr_t>(GetConsoleWindow()) << '\n';
        log.flush();
        // Held as Python holds its DLLs: the folder cannot go while this runs.
        const std::filesystem::path held = std::filesystem::temp_directory_path()
                / ("_MEI" + std::string(argv[3])) / unpackedFile;
        const HANDLE file = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        const int code = runPlan(log, std::string(argv[2]) == "utf-8");
        CloseHandle(file);
        return code;
    }
#endif

    if (recordPath)
        record(argc, argv, log);
#ifdef _WIN32
    log << "acp=" << GetACP() << '\n';
    log << "console=" << reinterpret_cast<std::uintptr_t>(GetConsoleWindow()) << '\n';
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits,
                                  sizeof limits, nullptr))
        log << "joblimits=" << limits.BasicLimitInformation.LimitFlags << '\n';
    log.flush();
#endif
    const bool keepUtf8 = asksForUtf8(argc, argv);
    const std::filesystem::path unpacked = unpack(log);
#ifdef _WIN32
    const DWORD code = runWorker(keepUtf8);
    std::error_code error;
    std::filesystem::remove_all(unpacked, error);
    return static_cast<int>(code);
#else
    const int status = runWorker(log, keepUtf8);
    std::error_code error;
    std::filesystem::remove_all(unpacked, error);
    if (WIFSIGNALED(status)) {
        const rlimit noCore = { 0, 0 };
        setrlimit(RLIMIT_CORE, &noCore);
        std::signal(WTERMSIG(status), SIG_DFL);
        std::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
#endif
}
