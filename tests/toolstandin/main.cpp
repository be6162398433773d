// Stand-ins for the tools a Windows release bundles, for the package check.
// The program plays the tool it is named after:
//   yt-dlp.exe   prints where it runs from and the temporary folder it was
//                given, finds ffmpeg.exe through PATH as yt-dlp does, runs it
//                and prints what answered; then "downloads" a small text
//                file to the -o template's place; says where PATH finds
//                deno.exe, as yt-dlp looks for a JavaScript runtime
//   other names  print "NAME stand-in at PATH" for any arguments
// Windows only.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring &text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

std::wstring selfPath()
{
    wchar_t path[MAX_PATH];
    const DWORD size = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, size);
}

std::wstring baseName(const std::wstring &path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    std::wstring name = path.substr(slash == std::wstring::npos ? 0 : slash + 1);
    const std::size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

// The first PATH entry that holds the file, as a search through PATH alone
// finds it: not the folder this program runs from.
std::wstring findOnPath(const std::wstring &file)
{
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring path(size, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L';', start);
        if (end == std::wstring::npos)
            end = path.size();
        std::wstring entry = path.substr(start, end - start);
        if (!entry.empty()) {
            const std::wstring candidate = entry + L"\\" + file;
            const DWORD attributes = GetFileAttributesW(candidate.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

// Runs the program and gives back the first line of what it printed.
std::string firstLineOf(const std::wstring &program)
{
    SECURITY_ATTRIBUTES inherit = { sizeof inherit, nullptr, TRUE };
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return "(no pipe)";
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    std::wstring commandLine = L"\"" + program + L"\" -version";
    PROCESS_INFORMATION info = {};
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    CloseHandle(writeEnd);
    std::string output;
    if (started) {
        char buffer[512];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
            output.append(buffer, got);
        WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    CloseHandle(readEnd);
    if (!started)
        return "(did not start)";
    return output.substr(0, output.find_first_of("\r\n"));
}

std::wstring replaced(std::wstring text, const std::wstring &from, const std::wstring &to)
{
    for (std::size_t at = text.find(from); at != std::wstring::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

int downloader(int argc, wchar_t *argv[])
{
    std::wstring outputTemplate;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wstring(argv[i]) == L"-o")
            outputTemplate = argv[i + 1];
    }
    std::vector<std::string> lines;
    lines.push_back("[stand-in] yt-dlp at " + utf8(selfPath()));
    wchar_t temp[MAX_PATH + 1];
    lines.push_back("[stand-in] temporary folder: "
                    + utf8(std::wstring(temp, GetTempPathW(MAX_PATH + 1, temp))));
    const std::wstring ffmpeg = findOnPath(L"ffmpeg.exe");
    if (ffmpeg.empty()) {
        lines.push_back("[stand-in] no ffmpeg.exe on PATH");
    } else {
        lines.push_back("[stand-in] ffmpeg on PATH: " + utf8(ffmpeg));
        lines.push_back("[stand-in] ffmpeg answered: " + firstLineOf(ffmpeg));
    }
    const std::wstring deno = findOnPath(L"deno.exe");
    lines.push_back(deno.empty() ? std::string("[stand-in] no deno.exe on PATH")
                                 : "[stand-in] deno on PATH: " + utf8(deno));
    std::wstring file = replaced(outputTemplate, L"%(title)s", L"Stand-in clip");
    file = replaced(replaced(file, L"%(ext)s", L"txt"), L"%%", L"%");
    if (!file.empty()) {
        lines.push_back("[download] Destination: " + utf8(file));
        lines.push_back("[download] 100% of 1.00KiB in 00:00:01");
    }
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    if (file.empty())
        return 0;
    FILE *out = _wfopen(file.c_str(), L"wb");
    if (!out)
        return 1;
    std::fwrite(text.data(), 1, text.size(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t *argv[])
{
    const std::wstring self = selfPath();
    if (baseName(self) == L"yt-dlp")
        return downloader(argc, argv);
    std::printf("%s stand-in at %s\n", utf8(baseName(self)).c_str(), utf8(self).c_str());
    return 0;
}
