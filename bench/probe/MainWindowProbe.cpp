// Loaded into the desktop program with LD_PRELOAD by the start-up benchmark,
// so the program measured is the one users run. When the main window is
// first shown it writes one line to the descriptor named by
// QUORVEX_BENCH_PROBE_FD: the monotonic clock in nanoseconds, the process's CPU
// time so far in microseconds, and 1 when the operator certificate label is
// showing. Then it closes the window, which ends the program as a user's
// close would.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

class MainWindowProbe : public QObject {
public:
    explicit MainWindowProbe(int fd) : fd_(fd) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (reported_ || event->type() != QEvent::Show || !watched->isWidgetType() ||
            !watched->inherits("quorvex::gui::MainWindow"))
            return false;
        reported_ = true;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const long long cpuUs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                                usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
        auto* window = static_cast<QWidget*>(watched);
        const QWidget* label = window->findChild<QWidget*>(QStringLiteral("operatorCertificate"));
        dprintf(fd_, "%lld %lld %d\n", now.tv_sec * 1000000000LL + now.tv_nsec, cpuUs,
                label && !label->isHidden() ? 1 : 0);
        QTimer::singleShot(0, window, &QWidget::close);
        return false;
    }

private:
    int fd_;
    bool reported_ = false;
};

void installProbe() {
    const char* fd = std::getenv("QUORVEX_BENCH_PROBE_FD");
    if (!fd || !*fd) return;
    QCoreApplication::instance()->installEventFilter(new MainWindowProbe(std::atoi(fd)));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
