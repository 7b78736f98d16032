// The floor under the host's first frame: a bare Qt window of the main
// window's size, nothing in it. Prints, once its first frame is painted,
//   floor-frame qt=<ms> total=<ms> cpu-ms=<ms> rss-mb=<MB>
// (constructing the application, and all of it, from the start of main; the
// CPU time of the process's threads; its resident memory) and
// exits. With --share-gl it asks for shared OpenGL contexts before the
// application exists, as a program that embeds Qt WebEngine is told to.

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

QElapsedTimer g_sinceMain;
double g_qtMs = 0;

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), palette().window());
        if (reported_)
            return;
        reported_ = true;
        // After the paint pass and its flush, as the host reports its frame.
        QMetaObject::invokeMethod(
            this,
            [] {
                timespec used{};
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
                std::printf("floor-frame qt=%.2f total=%.2f cpu-ms=%.1f rss-mb=%.1f\n", g_qtMs,
                            double(g_sinceMain.nsecsElapsed()) / 1e6,
                            double(used.tv_sec) * 1000.0 + double(used.tv_nsec) / 1e6, residentMb());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
    }

private:
    bool reported_ = false;
};

} // namespace

int main(int argc, char **argv)
{
    g_sinceMain.start();
    if (argc > 1 && std::strcmp(argv[1], "--share-gl") == 0)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    g_qtMs = double(g_sinceMain.nsecsElapsed()) / 1e6;
    BareWindow window;
    window.setGeometry(10, 10, 1280, 720);
    window.show();
    return QApplication::exec();
}
