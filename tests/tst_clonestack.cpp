// Qt starts a child on a stack of 4096 bytes that it shares with Tavilon
// until the child execs, and Tavilon's own preparations of the tool run
// there. This measures how much of it the first download uses, the run
// where the dynamic linker would still resolve what those steps call:
// Qt's call to clone is caught, the stack painted, and after the exec the
// bytes still painted tell how deep the child went. The guard, which the
// child itself starts the same way on a stack of its own, is let through
// untouched: painting for it would run on the child's stack what Tavilon
// never runs there.

#include "standin.h"
#include "tavilonwindow.h"
#include "testsupport.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <sched.h>
#include <unistd.h>

namespace {

constexpr std::size_t childStackSize = 4096;
constexpr unsigned char paint = 0xa5;
std::size_t deepest = 0;
int measuredStarts = 0;
const pid_t testProcess = ::getpid();

} // namespace

extern "C" int clone(int (*function)(void *), void *stack, int flags, void *argument, ...)
{
    va_list rest;
    va_start(rest, argument);
    void *parentTid = va_arg(rest, void *);
    void *tls = va_arg(rest, void *);
    void *childTid = va_arg(rest, void *);
    va_end(rest);

    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    static const auto systemClone = reinterpret_cast<Clone>(::dlsym(RTLD_NEXT, "clone"));
    // Only a child that shares this memory and holds the parent until it
    // execs leaves its stack to be read afterwards.
    const bool shared =
            stack && (flags & CLONE_VM) && (flags & CLONE_VFORK) && ::getpid() == testProcess;
    auto *top = static_cast<unsigned char *>(stack);
    if (shared)
        std::memset(top - childStackSize, paint, childStackSize);
    const int result = systemClone(function, stack, flags, argument, parentTid, tls, childTid);
    if (shared && result > 0) {
        const unsigned char *end = top - childStackSize;
        while (end < top && *end == paint)
            ++end;
        deepest = std::max(deepest, static_cast<std::size_t>(top - end));
        ++measuredStarts;
    }
    return result;
}

class CloneStackTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { isolateFromUser(); }

private slots:
    void firstDownloadLeavesMargin();
};

void CloneStackTest::firstDownloadLeavesMargin()
{
    clearSettings();
    StandIn::install();
    StandIn::install(QStringLiteral("ffmpeg"));
    StandIn tool;

    {
        TavilonWindow window;
        const WindowParts parts(&window);
        parts.url->setText(QStringLiteral("https://example.com/watch?v=1"));
        parts.folder->setText(QDir::tempPath());
        parts.format->setCurrentIndex(1);
        QTest::mouseClick(parts.download, Qt::LeftButton);
        QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    }
    QDir(StandIn::toolsFolder()).removeRecursively();

    if (measuredStarts == 0)
        QSKIP("This Qt starts children without a stack of its own.");
    qInfo("The first download used %zu of the child's %zu bytes of stack.", deepest,
          childStackSize);
    // Qt needs about 800 bytes of its own; half the stack is ample for all.
    QVERIFY2(deepest <= childStackSize / 2, qPrintable(QString::number(deepest)));
}

QTEST_MAIN(CloneStackTest)
#include "tst_clonestack.moc"
