// Prints what a window shows: the text of each control of the visible
// top-level windows whose title is TITLE (a page, and the question it
// asks, share one), one a line, in UTF-8, in the order Windows keeps them. For the package checks,
// which read the installer's pages and questions under Wine, where no X11 tool sees inside a
// window.
//   windowtext TITLE

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const std::wstring &text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

std::wstring textOf(HWND window)
{
    // WM_GETTEXT reads what another process's controls hold too.
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(size_t(length) + 1, L'\0');
    SendMessageW(window, WM_GETTEXT, WPARAM(text.size()), LPARAM(text.data()));
    text.resize(size_t(length));
    return text;
}

BOOL CALLBACK printControl(HWND control, LPARAM)
{
    if (!IsWindowVisible(control))
        return TRUE;
    std::wstring text = textOf(control);
    // One control, one line.
    for (wchar_t &c : text) {
        if (c == L'\r' || c == L'\n')
            c = L' ';
    }
    if (!text.empty())
        std::printf("%s\n", utf8(text).c_str());
    return TRUE;
}

struct Search
{
    const wchar_t *title;
    bool found;
};

BOOL CALLBACK printWindow(HWND window, LPARAM parameter)
{
    auto *search = reinterpret_cast<Search *>(parameter);
    if (IsWindowVisible(window) && textOf(window) == search->title) {
        search->found = true;
        EnumChildWindows(window, printControl, 0);
    }
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: windowtext TITLE\n");
        return 2;
    }
    Search search { argv[1], false };
    EnumWindows(printWindow, LPARAM(&search));
    return search.found ? 0 : 1;
}
