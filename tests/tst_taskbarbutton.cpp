// A run's progress on the window's taskbar button, as ITaskbarList3 hears
// it. Wine's taskbar shows nothing, so the test stands in for Explorer: its
// own TaskbarList, registered with COM for this process, records the calls,
// and the test delivers the "TaskbarButtonCreated" message as Explorer
// sends it to the window.

#include "tavilonwindow.h"
#include "testsupport.h"

#include <QAbstractEventDispatcher>

#include <qt_windows.h>
#include <shobjidl.h>

namespace {

// Every call, as "name arguments", with the window it named.
class RecordingTaskbar : public ITaskbarList3, public IClassFactory
{
public:
    // One log for all objects made through the factory, in call order; init() clears it between
    // tests.
    QStringList calls;
    // Set by the two progress calls only, since HrInit names no window.
    HWND lastWindow = nullptr;

    // IUnknown, shared by both: the test owns the one object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) override
    {
        // The class inherits IUnknown twice, so each answer needs a cast that picks one base and
        // adjusts the pointer. IUnknown always resolves through ITaskbarList3, because COM
        // compares that pointer to tell objects apart.
        if (riid == IID_IUnknown || riid == IID_ITaskbarList || riid == IID_ITaskbarList2
            || riid == IID_ITaskbarList3)
            *object = static_cast<ITaskbarList3 *>(this);
        else if (riid == IID_IClassFactory)
            *object = static_cast<IClassFactory *>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // Constant counts: the recorder is a member of the test, so releasing it must not delete it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **object) override
    {
        // The object has no support for being part of another one, so an outer object is refused.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Hands out this same object every time, so whoever creates a TaskbarList writes into the
        // one log.
        return QueryInterface(riid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE HrInit() override
    {
        calls << QStringLiteral("HrInit");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND window, ULONGLONG done,
                                               ULONGLONG total) override
    {
        lastWindow = window;
        // Progress is logged as sent, so 25.0% appears as "value 250/1000".
        calls << QStringLiteral("value %1/%2").arg(done).arg(total);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND window, TBPFLAG flags) override
    {
        lastWindow = window;
        calls << QStringLiteral("state %1").arg(int(flags));
        return S_OK;
    }

    // The rest of the interface must exist for the class to be instantiable. These calls fail and
    // are not logged, so the tests would not notice them.
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT *) override { return E_NOTIMPL; }
};

// Built with the same pattern as SetProgressState() uses, so expected and recorded entries compare
// as plain strings.
const QString noProgress = QStringLiteral("state %1").arg(int(TBPF_NOPROGRESS));
const QString indeterminate = QStringLiteral("state %1").arg(int(TBPF_INDETERMINATE));
const QString normal = QStringLiteral("state %1").arg(int(TBPF_NORMAL));
const QString error = QStringLiteral("state %1").arg(int(TBPF_ERROR));

} // namespace

class TaskbarButtonTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void noCallsBeforeTheButton();
    void otherButtonIgnored();
    void downloadInOrder();
    void failureInBackgroundUntilActivated();
    void cancelClears();
    void lateProgressAfterCancel();
    void realTaskbarLeavesRunAlone();

private:
    // With no argument the message goes to the test's own window.
    void buttonCreated(HWND button = nullptr);
    void registerRecorder();
    void revokeRecorder();

    RecordingTaskbar recorder;
    DWORD registration = 0;
    QScopedPointer<TavilonWindow> window;
};

void TaskbarButtonTest::initTestCase()
{
    WindowFixture::initTestCase();
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    QVERIFY(SUCCEEDED(result));
}

void TaskbarButtonTest::init()
{
    WindowFixture::init();
    registerRecorder();
    recorder.calls.clear();
    recorder.lastWindow = nullptr;
    window.reset(new TavilonWindow);
}

void TaskbarButtonTest::cleanup()
{
    window.reset();
    WindowFixture::cleanup();
    revokeRecorder();
}

void TaskbarButtonTest::cleanupTestCase()
{
    CoUninitialize();
    WindowFixture::cleanupTestCase();
}

void TaskbarButtonTest::registerRecorder()
{
    if (!registration) {
        // COM looks among the classes registered by the process before it loads the system's own
        // server. REGCLS_MULTIPLEUSE lets one registration serve any number of creations.
        QCOMPARE(CoRegisterClassObject(CLSID_TaskbarList, static_cast<IClassFactory *>(&recorder),
                                       CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &registration),
                 S_OK);
    }
}

void TaskbarButtonTest::revokeRecorder()
{
    if (registration)
        CoRevokeClassObject(registration);
    // Makes a second call harmless: realTaskbarLeavesRunAlone() revokes by itself, and cleanup()
    // then does so again.
    registration = 0;
}

// What Explorer sends once the window's button exists, handed to Qt as its
// window procedure hands every message.
void TaskbarButtonTest::buttonCreated(HWND button)
{
    MSG message = {};
    // winId() creates the native window if there is none yet, so this also works for a window that
    // was not shown.
    message.hwnd = button ? button : HWND(window->winId());
    // Registering the same name gives the same number everywhere in the session, so it equals the
    // one the window looks for.
    message.message = RegisterWindowMessageW(L"TaskbarButtonCreated");
    qintptr result = 0;
    // The filters run before this returns, so a caller can check the recorded calls at once.
    QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &message,
                                                            &result);
}

void TaskbarButtonTest::noCallsBeforeTheButton()
{
    tool->setPlan(StandIn::outLine("[download]  25.0% of    1.00MiB at    1.00MiB/s ETA 00:01"));
    clickDownload(window.get(), 1);
    const WindowParts parts(window.get());
    // The run's first state goes at once: a call made without the button
    // would be here by now.
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    // Not even HrInit may be there, although the run reported 25% and completed.
    QCOMPARE(recorder.calls, QStringList());
}

// Another window's button is not the window's.
void TaskbarButtonTest::otherButtonIgnored()
{
    QWidget other;
    // Both have their own, as shown windows do.
    window->winId();
    // The run is held at "end", so the other window's message arrives while there is progress that
    // could be shown.
    tool->setPlan(StandIn::outLine("[download]  25.0% of    1.00MiB at    1.00MiB/s ETA 00:01")
                  + " wait:end");
    clickDownload(window.get(), 1);
    QTRY_VERIFY(tool->started());
    buttonCreated(HWND(other.winId()));
    tool->release(QStringLiteral("end"));
    const WindowParts parts(window.get());
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    QCOMPARE(recorder.calls, QStringList());
}

// The button learns of a run already going, then each change, on the
// window's own button; the end clears it.
void TaskbarButtonTest::downloadInOrder()
{
    // Three gates split the output into stages, so the calls caused by each stage can be counted
    // before the next begins.
    tool->setPlan(StandIn::outLine("[info] clip: Downloading 1 format(s): 0") + " wait:quarter "
                  + StandIn::outLine("[download]  25.0% of    1.00MiB at    1.00MiB/s ETA 00:01")
                  + " wait:convert "
                  + StandIn::outLine("[download] 100% of    1.00MiB in 00:00:01\n"
                                     "[ExtractAudio] Destination: clip.mp3")
                  + " wait:end");
    clickDownload(window.get(), 0);
    QTRY_VERIFY(tool->started());
    buttonCreated();
    // Compared without waiting: the button's arrival alone must send the current state, which is
    // indeterminate because no percentage has come yet.
    QCOMPARE(recorder.calls, QStringList({ "HrInit", indeterminate }));
    QCOMPARE(recorder.lastWindow, HWND(window->winId()));

    tool->release(QStringLiteral("quarter"));
    // The 25% line adds two calls, "value 250/1000" and the normal state, to the two already
    // there. Waiting here keeps the stages from running together.
    QTRY_COMPARE(recorder.calls.size(), 4);
    tool->release(QStringLiteral("convert"));
    // The 100% line and the conversion line arrive in one piece and add a single call, the return
    // to indeterminate; no "value 1000/1000" is expected.
    QTRY_COMPARE(recorder.calls.size(), 5);
    tool->release(QStringLiteral("end"));
    const WindowParts parts(window.get());
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    // Each call in turn, the cleared button last.
    QTRY_COMPARE(recorder.calls,
                 QStringList({ "HrInit", indeterminate, "value 250/1000", normal, indeterminate,
                               noProgress }));
}

// A failure the user did not see stays red on the button until they come
// back to the window.
void TaskbarButtonTest::failureInBackgroundUntilActivated()
{
    tool->setPlan(StandIn::outLine("[download]  40.0% of    1.00MiB at    1.00MiB/s ETA 00:01")
                  + " wait:fail exit:1");
    clickDownload(window.get(), 1);
    QTRY_VERIFY(tool->started());
    buttonCreated();
    // Waits until the 40% has reached the button, so the failure strikes a bar that is already
    // partly filled.
    QTRY_VERIFY(recorder.calls.contains(normal));
    // Precondition of the test: the window was never shown, so the failure happens in the
    // background.
    QVERIFY(!window->isActiveWindow());
    tool->release(QStringLiteral("fail"));
    const WindowParts parts(window.get());
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Failed"));
    // The value is sent again before the error state. If only the state changed, the last two
    // entries would be normal and error.
    QTRY_COMPARE(recorder.calls.mid(recorder.calls.size() - 2),
                 QStringList({ "value 400/1000", error }));

    window->show();
    // Stands for the user coming back; becoming active is what clears the red button.
    QApplication::setActiveWindow(window.get());
    QTRY_VERIFY(window->isActiveWindow());
    QTRY_COMPARE(recorder.calls.last(), noProgress);
}

void TaskbarButtonTest::cancelClears()
{
    // Nothing releases "never", so the run can end only by being cancelled.
    tool->setPlan(StandIn::outLine("[download]  40.0% of    1.00MiB at    1.00MiB/s ETA 00:01")
                  + " wait:never");
    clickDownload(window.get(), 1);
    QTRY_VERIFY(tool->started());
    buttonCreated();
    QTRY_VERIFY(recorder.calls.contains(normal));
    // The window is inactive, as in the failure test, so a cancelled run wrongly taken for a
    // failed one would leave its error state visible.
    QVERIFY(!window->isActiveWindow());
    // During a run the download button cancels it.
    QTest::mouseClick(WindowParts(window.get()).download, Qt::LeftButton);
    QTRY_COMPARE(recorder.calls.last(), noProgress);
    // Searches the whole log, since an error state that was cleared straight away would not show
    // in the last entry.
    QVERIFY2(!recorder.calls.contains(error), qPrintable(recorder.calls.join(u',')));
}

// Output still in the pipe when Cancel is pressed is read as the tool
// dies; a progress line among it must not bring the bar back. Cancel comes
// within the button's tenth of a second after 25 %, so that clearing it
// waits its turn while that line is read.
void TaskbarButtonTest::lateProgressAfterCancel()
{
    tool->setPlan(StandIn::outLine("[download]  25.0% of    1.00MiB at    1.00MiB/s ETA 00:01")
                  + " wait:late "
                  + StandIn::outLine("[download]  50.0% of    1.00MiB at    1.00MiB/s ETA 00:01")
                  + " mark:late sleep:20000");
    QSignalSpy finished(window->findChild<QProcess *>(), &QProcess::finished);
    clickDownload(window.get(), 1);
    QTRY_VERIFY(tool->started());
    buttonCreated();
    QVERIFY2(QTest::qWaitFor([this] { return recorder.calls.contains("value 250/1000"); }),
             qPrintable(recorder.calls.join(u',')));

    tool->release(QStringLiteral("late"));
    QVERIFY(waitWithoutEvents([this] { return !tool->recorded("mark").isEmpty(); }));
    QTest::mouseClick(WindowParts(window.get()).download, Qt::LeftButton);
    QTRY_COMPARE(finished.size(), 1);
    QTRY_COMPARE(recorder.calls.last(), noProgress);
    QVERIFY2(!recorder.calls.contains("value 500/1000"), qPrintable(recorder.calls.join(u',')));
}

// Wine's own TaskbarList takes the calls: the run goes as it would without.
void TaskbarButtonTest::realTaskbarLeavesRunAlone()
{
    // With the recorder withdrawn, creating a TaskbarList reaches the system's implementation.
    revokeRecorder();
    // There is one to take them.
    ITaskbarList3 *real = nullptr;
    QCOMPARE(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                              reinterpret_cast<void **>(&real)),
             S_OK);
    QCOMPARE(real->HrInit(), S_OK);
    // This one only proved that the class can be created and initialized; the window does not use
    // it.
    real->Release();

    tool->setPlan(StandIn::outLine("[download]  40.0% of    1.00MiB at    1.00MiB/s ETA 00:01")
                  + " wait:end " + StandIn::outLine("[download] 100% of    1.00MiB in 00:00:01"));
    clickDownload(window.get(), 1);
    QTRY_VERIFY(tool->started());
    buttonCreated();
    tool->release(QStringLiteral("end"));
    const WindowParts parts(window.get());
    QTRY_COMPARE(parts.status->text(), QStringLiteral("Complete"));
    // The success message must be the last line of the log, so the taskbar calls left no complaint
    // after it.
    QCOMPARE(logLinesAfter(parts.log, QStringLiteral("✓ Download completed successfully!")),
             QStringList());
    // Confirms that the recorder was out of play and the run did not use it.
    QVERIFY(recorder.calls.isEmpty());
}

QTEST_MAIN(TaskbarButtonTest)
#include "tst_taskbarbutton.moc"
