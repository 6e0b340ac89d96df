// The whole program under load: the real start-up (the steps main() runs,
// HXVCI_AUTO_OPEN=1 as in scripted runs of scripts/run-sim.sh), the main
// window scripted through its own actions and the prompt seam, against the
// device simulator (tools/hxvci-sim) started as a separate process on
// loopback. One scene per run:
//   idle    2 devices x 8 CAN + 1 LIN open, no traffic
//   light   1 device, 2 CAN + 1 LIN, 1,000 frames/s in all (500 per channel)
//   bench   2 devices x 8 CAN at 8,000 frames/s each, plus LIN; four DBC views
//           bound to the DBC of the streamed frames, every row expanded; the
//           first view records to ASC; 10 signals plotted; a UDS batch of
//           six requests (10 ms apart) in a loop against the demo ECUs on
//           device 0 CAN1
//   stress  the bench scene at 20,000 frames/s per channel
// Reports process and per-thread CPU, GUI event-loop lateness (a 20 ms timer;
// --probe-ms sets it, the probe's own wake-ups are part of the figure), the
// table views' paints per second, frames streamed by the simulator against
// frames counted by each view and written to the ASC file, the records each
// view passed over and dropped, RSS each minute and the UDS batch results.
// The last line is a SUMMARY for scripts/wholebench.sh.
//
//   hxwholebench --scene NAME [--seconds S | --minutes M] [--sim PATH]
//                [--frames-per-datagram K] [--probe-ms P] [--keep-files] [--check]
//                [--without record,plot,uds]
// --without leaves parts of the bench and stress scenes out, to tell which
// one a cost or a growth belongs to.
// Exits 1 when the scene could not be set up or no frame arrived; with
// --check also when a CAN view or the ASC file misses a streamed frame.

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QAbstractItemView>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/AppStartup.h"
#include "bench/BenchSupport.h"
#include "app/HXMasterWindow.h"
#include "app/HXMasterWindowHelper.h"
#include "app/HxSignalAnalysisLink.h"
#include "dbc/DbcManager.h"
#include "diag/udscan/UdsCanBatchProcessor.h"
#include "diag/udscan/UdsCanConnectionWidget.h"
#include "diag/udscan/UdsCanRequestManagerWidget.h"
#include "diag/udscan/UdsCanWindow.h"
#include "hxcommon/UiPrompt.h"
#include "monitor/HxDbcViewWindow.h"
#include "monitor/HxVciBaseViewWindow.h"
#include "monitor/HxVciTraceTableModel.h"
#include "monitor/HxVciTraceTableWindow.h"
#include "monitor/HxVciTraceTreeModel.h"
#include "plot/HxSignalAnalysisWindow.h"
#include "plot/RtPlotSignalManager.h"
#include "plot/RtPlotSignalProcessor.h"
#include "trace/LoggerWindowBase.h"
#include "vci/ui/HxVciChannelSelectDialog.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// ---- options and scenes -------------------------------------------------------

struct Scene {
    const char* name;
    int devices;
    int canChannels;
    int linChannels;
    int ratePerChannel; // simulator "rate": reports per second per open CAN channel
    bool full;          // DBC views, recording, plot and UDS batch loop
};

const Scene kScenes[] = {
    {"idle", 2, 8, 1, 0, false},
    {"light", 1, 2, 1, 500, false},
    {"bench", 2, 8, 1, 8000, true},
    {"stress", 2, 8, 1, 20000, true},
};

struct Options {
    const Scene* scene = nullptr;
    double seconds = 120;
    std::string sim = HX_SIM_PATH;
    int framesPerDatagram = 4; // as scripts/run-sim.sh
    int probeMs = 20; // GUI lateness timer
    std::set<std::string> without; // record, plot, uds
    bool keepFiles = false;
    bool check = false; // fail unless every CAN view and the ASC file hold every streamed frame
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "hxwholebench: %s\nusage: hxwholebench --scene idle|light|bench|stress [--seconds S | --minutes M]\n"
                 "                    [--sim PATH] [--frames-per-datagram K] [--probe-ms P] [--keep-files] [--check]\n"
                 "                    [--without record,plot,uds]\n",
                 why);
    std::exit(2);
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(("missing value of " + a).c_str());
            return argv[++i];
        };
        if (a == "--scene") {
            const std::string name = next();
            for (const Scene& s : kScenes)
                if (name == s.name)
                    o.scene = &s;
            if (!o.scene)
                usage(("unknown scene " + name).c_str());
        } else if (a == "--seconds") {
            o.seconds = std::atof(next().c_str());
        } else if (a == "--minutes") {
            o.seconds = 60.0 * std::atof(next().c_str());
        } else if (a == "--sim") {
            o.sim = next();
        } else if (a == "--frames-per-datagram") {
            o.framesPerDatagram = std::max(1, std::atoi(next().c_str()));
        } else if (a == "--probe-ms") {
            o.probeMs = std::max(1, std::atoi(next().c_str()));
        } else if (a == "--without") {
            std::stringstream parts(next());
            for (std::string part; std::getline(parts, part, ',');) {
                if (part != "record" && part != "plot" && part != "uds")
                    usage(("unknown part " + part).c_str());
                o.without.insert(part);
            }
        } else if (a == "--keep-files") {
            o.keepFiles = true;
        } else if (a == "--check") {
            o.check = true;
        } else {
            usage(("unknown option " + a).c_str());
        }
    }
    if (!o.scene)
        usage("--scene is required");
    if (o.seconds < 1)
        usage("at least one second");
    return o;
}

// ---- the simulator process ------------------------------------------------------

struct Loopback {
    std::string prefix;
    std::string deviceBase;
    std::string discovery;
    int devicePort = 8000;
    int discoveryPort = 8080;
    int controlPort = 0;

    static Loopback forThisProcess() {
        // An address block of this process's own, so parallel runs never meet.
        const unsigned pid = unsigned(getpid());
        Loopback net;
        net.prefix = "127." + std::to_string(160 + (pid >> 8) % 64) + "." + std::to_string(pid & 0xFF) + ".";
        net.deviceBase = net.prefix + "130";
        net.discovery = net.prefix + "129";
        net.controlPort = 30000 + int(pid % 20000);
        return net;
    }
};

class SimProcess {
public:
    ~SimProcess() { stop(); }

    bool start(const Options& options, const Loopback& net, std::string& why) {
        const Scene& s = *options.scene;
        std::vector<std::string> args = {options.sim,
                                         "--devices", std::to_string(s.devices),
                                         "--address-base", net.deviceBase,
                                         "--port", std::to_string(net.devicePort),
                                         "--discovery-address", net.discovery,
                                         "--discovery-port", std::to_string(net.discoveryPort),
                                         "--can", std::to_string(s.canChannels),
                                         "--lin", std::to_string(s.linChannels),
                                         "--rate", "0", // switched on once the scene is set up
                                         "--frames-per-datagram", std::to_string(options.framesPerDatagram),
                                         "--busload-ms", "1000",
                                         "--waveforms",
                                         "--control-port", std::to_string(net.controlPort)};
        if (s.full) {
            args.push_back("--ecu");
            args.push_back(std::string(HX_SOURCE_DIR) + "/tools/ecu-sim/demo-ecus.json");
        }
        m_port = net.controlPort;
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            why = "cannot start " + options.sim + ": " + std::strerror(rc);
            m_pid = -1;
            return false;
        }
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (command("stats", 200).find("device 0") != std::string::npos)
                return true;
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                why = "the simulator exited at start";
                return false;
            }
        }
        why = "the simulator does not answer on its control port";
        return false;
    }

    // One control command on 127.0.0.1; the reply, or empty after the timeout.
    std::string command(const std::string& text, int timeoutMs = 1000) const {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return {};
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(m_port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string reply;
        if (::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) > 0) {
                char buf[8192];
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n > 0)
                    reply.assign(buf, size_t(n));
            }
        }
        ::close(fd);
        return reply;
    }

    // Sum of "streamed=" over the devices of a stats reply (CAN frames).
    uint64_t streamedFrames() const {
        const std::string stats = command("stats");
        uint64_t total = 0;
        for (size_t at = stats.find("streamed="); at != std::string::npos; at = stats.find("streamed=", at + 1))
            total += std::strtoull(stats.c_str() + at + 9, nullptr, 10);
        return total;
    }

    void stop() {
        if (m_pid <= 0)
            return;
        command("quit", 200);
        for (int i = 0; i < 50; ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            usleep(20000);
        }
        ::kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// ---- measuring ----------------------------------------------------------------

void waitMs(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() > until)
            return false;
        waitMs(20);
    }
    return true;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// utime + stime of a /proc stat line, in clock ticks.
double statTicks(const std::string& stat) {
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 0; fields >> field; ++i) {
        if (i == 11 || i == 12) // utime, stime (fields 14 and 15)
            ticks += std::atof(field.c_str());
        if (i == 12)
            break;
    }
    return ticks;
}

struct CpuSample {
    Clock::time_point at;
    double process = 0;
    std::map<int, std::pair<std::string, double>> threads; // tid -> (name, ticks)

    static CpuSample take() {
        CpuSample s;
        s.at = Clock::now();
        s.process = statTicks(readFile("/proc/self/stat"));
        QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const std::string base = "/proc/self/task/" + tid.toStdString();
            std::string name = readFile(base + "/comm");
            while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
                name.pop_back();
            s.threads[tid.toInt()] = {name, statTicks(readFile(base + "/stat"))};
        }
        return s;
    }
};

long rssKiB() {
    std::istringstream status(readFile("/proc/self/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

std::string loadAverage() {
    std::istringstream in(readFile("/proc/loadavg"));
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// How late a periodic timer of the GUI thread fires, while enabled.
class LatenessProbe {
public:
    // Room for every sample of the run is taken at once: a vector doubling
    // as it fills would add steps of its own to the RSS being measured.
    LatenessProbe(int intervalMs, double seconds) : m_interval(intervalMs) {
        m_lateness.reserve(size_t(seconds * 1000.0 / intervalMs) + 64);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            if (m_recording)
                m_lateness.push_back(std::max(0.0, std::chrono::duration<double, std::milli>(now - m_expected).count()));
            m_expected = now + m_interval;
        });
    }
    void start() {
        m_expected = Clock::now() + m_interval;
        m_recording = true;
        m_timer.start(m_interval);
    }
    void stop() {
        m_recording = false;
        m_timer.stop();
    }
    const std::vector<double>& lateness() const { return m_lateness; }
    int intervalMs() const { return int(m_interval.count()); }

private:
    QTimer m_timer;
    std::chrono::milliseconds m_interval;
    Clock::time_point m_expected;
    bool m_recording = false;
    std::vector<double> m_lateness;
};

// Counts the paints of the widgets it watches, while enabled.
class PaintCounter : public QObject {
public:
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    void setCounting(bool counting) { m_counting = counting; }
    uint64_t paints(const QObject* widget) const {
        const auto it = m_paints.find(widget);
        return it == m_paints.end() ? 0 : it->second;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_counting && event->type() == QEvent::Paint)
            ++m_paints[watched];
        return false;
    }

private:
    bool m_counting = false;
    std::map<const QObject*, uint64_t> m_paints;
};

// Frame lines of the ASC files of a recording (the live file and its
// rotated parts "<stem>.<n>.asc").
uint64_t countAscFrames(const QString& folder, const QString& stem, int* files) {
    uint64_t frames = 0;
    *files = 0;
    for (const QFileInfo& info : QDir(folder).entryInfoList({stem + QStringLiteral("*.asc")}, QDir::Files)) {
        ++*files;
        std::ifstream in(info.absoluteFilePath().toStdString());
        std::string line;
        while (std::getline(in, line))
            if (line.find(" Rx ") != std::string::npos || line.find(" Tx ") != std::string::npos)
                ++frames;
    }
    return frames;
}

// What each thread said first in the program's log ("[tid] text"): the
// program's threads carry no names of their own.
std::map<int, std::string> threadHintsFromLogs(const QString& folder) {
    std::map<int, std::string> hints;
    QDir logs(folder + QStringLiteral("/logs"));
    for (const QFileInfo& info : logs.entryInfoList(QDir::Files, QDir::Time | QDir::Reversed)) {
        std::ifstream in(info.absoluteFilePath().toStdString());
        std::string line;
        while (std::getline(in, line)) {
            // "[date time] [level] [tid] text"
            size_t at = 0;
            for (int field = 0; field < 2 && at != std::string::npos; ++field)
                at = line.find("] [", at + 1);
            if (at == std::string::npos)
                continue;
            const int tid = std::atoi(line.c_str() + at + 3);
            const size_t text = line.find("] ", at + 3);
            if (tid > 0 && text != std::string::npos && !hints.count(tid))
                hints[tid] = line.substr(text + 2, 60);
        }
    }
    return hints;
}

// ---- the scene ------------------------------------------------------------------

// Wait after each request of the batch: a tester's pace, not a flood.
constexpr int kUdsWaitMs = 10;

struct UdsLoop {
    UdsCanWindow* window = nullptr;
    bool running = false;
    int batches = 0;
    int sent = 0;
    int failed = 0;
    bool connected = false;
};

class SceneRunner {
public:
    SceneRunner(const Options& options, SimProcess& sim, Common::ScriptedUiPrompt& prompt, QString folder)
        : m_options(options), m_scene(*options.scene), m_sim(sim), m_prompt(prompt), m_folder(std::move(folder)) {}

    // From the running event loop: the set-up waits in nested loops, the
    // measured time runs in the program's own loop, and the scene ends by
    // quitting that loop.
    void run(HXMasterWindow& window) {
        m_window = &window;
        m_ok = setUp();
        if (m_ok)
            startMeasuring();
        else
            finish();
    }

    bool ok() const { return m_ok; }

private:
    void say(const char* format, const std::string& text = {}) {
        std::printf(format, text.c_str());
        std::printf("\n");
        std::fflush(stdout);
    }

    QAction* action(const char* name) const { return m_window->findChild<QAction*>(QLatin1String(name)); }

    bool trigger(const char* name) {
        QAction* a = action(name);
        if (!a) {
            say("setup: no action %s", name);
            return false;
        }
        a->trigger();
        return true;
    }

    bool allChannelsOpen() const {
        for (int d = 0; d < m_scene.devices; ++d) {
            const std::string reply = m_sim.command("channels " + std::to_string(d), 300);
            const std::string want = "can=" + std::string(size_t(m_scene.canChannels), '1') +
                                     " lin=" + std::string(size_t(m_scene.linChannels), '1');
            if (reply.find(want) == std::string::npos)
                return false;
        }
        return true;
    }

    bool setUp() {
        // The start-up auto-open has run before the event loop started.
        if (!waitFor([this] { return allChannelsOpen(); }, 15000)) {
            say("setup: not every channel opened (%s)", m_sim.command("channels 0"));
            return false;
        }
        // The views the program opens by itself: the start-up CAN view and
        // the LIN view of the first LIN channel.
        waitFor([this] { return m_window->helper()->viewWindows().size() >= (m_scene.linChannels ? 2u : 1u); }, 5000);
        if (m_scene.full && !setUpFullBench())
            return false;
        m_streamedBefore = m_sim.streamedFrames();
        if (m_scene.ratePerChannel > 0)
            m_sim.command("rate " + std::to_string(m_scene.ratePerChannel));
        if (m_scene.full && !setUpRowsAndPlot())
            return false;
        if (m_uds.window)
            startUdsLoop();
        waitMs(2000); // settle: windows drawn, queues at their steady state
        return true;
    }

    bool setUpFullBench() {
        // Four decoded views leave no room for the default ones (four views in all).
        if (!trigger("actionClose_View") ||
            !waitFor([this] { return m_window->helper()->viewWindows().empty(); }, 5000)) {
            say("setup: the default views did not close");
            return false;
        }
        // The file a user imported once: bound to the DBC views built next.
        const QString dbc = QStringLiteral(HX_SOURCE_DIR "/bench/wholebench/sim_stream_8ch.dbc");
        DbcManager& dbcs = DbcManager::getInstance();
        if (!dbcs.addDbcFile(dbc, QStringLiteral("UTF-8"))) {
            say("setup: cannot load %s", dbc.toStdString());
            return false;
        }
        dbcs.setCustomValue(QLatin1String(HxDbcViewWindow::BindingKey), dbc);
        for (int i = 0; i < 4; ++i)
            if (!trigger("actionNew_DBC_View"))
                return false;
        for (HxVciBaseViewWindow* view : m_window->helper()->viewWindows())
            if (auto* dbcView = qobject_cast<HxDbcViewWindow*>(view))
                m_dbcViews.push_back(dbcView);
        if (m_dbcViews.size() != 4) {
            say("setup: %s DBC views open, four wanted", std::to_string(m_dbcViews.size()));
            return false;
        }

        if (!m_options.without.count("record") && !setUpRecording())
            return false;
        if (!m_options.without.count("plot") && !setUpPlot(dbc))
            return false;
        if (!m_options.without.count("uds"))
            setUpUds();
        return true;
    }

    bool setUpRecording() {
        // Recording of every channel: the first view's recording window, ASC.
        HxDbcViewWindow* first = m_dbcViews.front();
        first->button("buttonRecord")->click();
        Common::LoggerWindowBase* logger = first->recordingWindow();
        auto* path = logger->findChild<QLineEdit*>(QStringLiteral("pathEdit"));
        auto* start = logger->findChild<QPushButton*>(QStringLiteral("startButton"));
        if (!path || !start) {
            say("setup: the recording window has no path or start button");
            return false;
        }
        path->setText(m_folder + QStringLiteral("/wholebench.asc"));
        start->click();
        if (!logger->isRecording()) {
            say("setup: the recording did not start");
            return false;
        }
        m_logger = logger;
        return true;
    }

    bool setUpPlot(const QString& dbc) {
        // The plot, with the file a user would import in it.
        if (!trigger("actionCAN_Signal"))
            return false;
        auto* link = dynamic_cast<HxSignalAnalysisLink*>(m_window->helper()->analysisWindow(HxVciWindowCan));
        if (!link) {
            say("setup: no signal analysis window");
            return false;
        }
        m_plot = link->analysisWindow();
        m_plot->manager()->loadDatabase(dbc);
        return true;
    }

    // The UDS tool on device 0 CAN1, where the demo ECUs answer.
    void setUpUds() {
        if (!trigger("actionUDSonCAN"))
            return;
        m_uds.window = qobject_cast<UdsCanWindow*>(m_window->udsWindow());
        if (!m_uds.window) {
            say("setup: no UDS window; the scene runs without the batch loop");
            return;
        }
        UdsCanRequestManagerWidget* list = m_uds.window->requestManager();
        for (const char* pdu : {"10 03", "22 F1 90", "22 F1 8C", "22 F1 87", "3E 00", "10 01"}) {
            list->addRequest(QString::fromLatin1(pdu));
            list->table()->item(list->table()->rowCount() - 1, 2)->setText(QString::number(kUdsWaitMs));
        }
        // Many open channels: the tool asks which one.
        m_prompt.onDialog([](QDialog& dialog) {
            if (auto* pick = qobject_cast<HxVciChannelSelectDialog*>(&dialog))
                emit pick->sigChannelSelected(0, 0);
            return int(QDialog::Accepted);
        });
        m_uds.window->connectionWidget()->toggleButton()->click();
        m_uds.connected = m_uds.window->isConnected();
        if (!m_uds.connected) {
            say("setup: the UDS tool did not connect; the scene runs without the batch loop");
            m_uds.window = nullptr;
        }
    }

    bool setUpRowsAndPlot() {
        // One row per streamed message once traffic flows; then every row
        // expanded, and ten signal rows handed to the plot from the first view.
        const int messages = m_scene.canChannels;
        if (!waitFor(
                [this, messages] {
                    for (HxDbcViewWindow* view : m_dbcViews)
                        if (view->treeModel()->rowCount() < messages)
                            return false;
                    return true;
                },
                10000)) {
            say("setup: the DBC views did not show a row per message");
            return false;
        }
        for (HxDbcViewWindow* view : m_dbcViews)
            view->expandAll();
        if (!m_plot)
            return true;
        HxDbcViewWindow* first = m_dbcViews.front();
        HxVciTraceTreeModel* model = first->treeModel();
        auto plotted = [this] {
            int count = 0;
            for (const auto& entry : m_plot->manager()->selection())
                count += entry.size();
            return count;
        };
        // Ramp, Square and Sine of each message (child rows 2..4; row 0 is
        // the header, row 1 the counter) until ten are plotted. Under heavy
        // traffic a row may still be undecoded or rebuilt between the
        // selection and the click: such a pick is tried again.
        for (int row = 0; row < model->rowCount() && plotted() < 10; ++row) {
            for (int child = 2; child <= 4 && plotted() < 10; ++child) {
                const int before = plotted();
                for (int attempt = 0; attempt < 10 && plotted() == before; ++attempt) {
                    first->treeView()->setCurrentIndex(model->index(child, 0, model->index(row, 0)));
                    first->button("buttonAnalysis")->click();
                    if (plotted() == before)
                        waitMs(50);
                }
            }
        }
        m_plottedSignals = plotted();
        return true;
    }

    void startUdsLoop() {
        UdsCanBatchProcessor* batch = m_uds.window->batchProcessor();
        QObject::connect(batch, &UdsCanBatchProcessor::finished, m_uds.window, [this, batch] {
            ++m_uds.batches;
            keepUnusualPrompts();
            m_uds.sent += batch->sentCount();
            m_uds.failed += batch->failedCount();
            if (m_uds.running)
                QTimer::singleShot(0, m_uds.window, [this] { clickBatch(); });
        });
        m_uds.running = true;
        clickBatch();
    }

    // The script's record of the prompts it answered, without the two every
    // batch brings (its start question and its result box): kept, they grew
    // the process by some 45 MB an hour.
    void keepUnusualPrompts() {
        for (auto& request : m_prompt.takeRequests()) {
            ++m_promptsAnswered;
            if (request.kind != Common::UiPrompt::Kind::Question && request.kind != Common::UiPrompt::Kind::Dialog &&
                !(request.kind == Common::UiPrompt::Kind::Information && request.title.startsWith("Batch")))
                m_unusualPrompts.push_back(std::move(request));
        }
    }

    void clickBatch() {
        if (!m_uds.running)
            return;
        m_prompt.answerButton(QMessageBox::Yes); // "start the batch execution?"
        m_uds.window->requestManager()->batchButton()->click();
    }

    void startMeasuring() {
        std::printf("== scene %s: %d device(s) x %d CAN + %d LIN, %d frames/s per CAN channel, %.0f s ==\n",
                    m_scene.name, m_scene.devices, m_scene.canChannels, m_scene.linChannels, m_scene.ratePerChannel,
                    m_options.seconds);
        std::fflush(stdout);
        m_loadStart = loadAverage();
        m_rss.push_back(rssKiB());
        m_pumpDropBase = m_window->helper()->canDropped();
        m_probe = std::make_unique<LatenessProbe>(m_options.probeMs, m_options.seconds);
        for (HxVciBaseViewWindow* view : m_window->helper()->viewWindows())
            for (QAbstractItemView* table : view->findChildren<QAbstractItemView*>())
                if (!qobject_cast<QHeaderView*>(table))
                    m_paintCounter.watch(table->viewport());
        m_paintCounter.setCounting(true);
        m_minuteTimer = std::make_unique<QTimer>();
        QObject::connect(m_minuteTimer.get(), &QTimer::timeout, [this] {
            m_rss.push_back(rssKiB());
            std::printf("minute %zu: RSS %ld KiB, load %s\n", m_rss.size() - 1, m_rss.back(), loadAverage().c_str());
            std::fflush(stdout);
        });
        m_cpuBefore = CpuSample::take();
        m_probe->start();
        m_minuteTimer->start(60000);
        QTimer::singleShot(int(m_options.seconds * 1000), m_window, [this] {
            endMeasuring();
            finish();
        });
    }

    void endMeasuring() {
        m_probe->stop();
        m_paintCounter.setCounting(false);
        m_minuteTimer->stop();
        const CpuSample after = CpuSample::take();
        snapshotBacklog();
        m_rss.push_back(rssKiB());
        m_loadEnd = loadAverage();
        reportCpu(m_cpuBefore, after);
        const auto& late = m_probe->lateness();
        m_p50 = HxBench::percentile(late, 0.5);
        m_p99 = HxBench::percentile(late, 0.99);
        m_max = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
        std::printf("GUI lateness (%d ms timer): p50 %.2f ms  p99 %.2f ms  max %.2f ms  (%zu samples)\n",
                    m_probe->intervalMs(), m_p50, m_p99, m_max, late.size());
    }

    void finish() {
        tearDown();
        m_probe.reset();
        m_minuteTimer.reset();
        QCoreApplication::quit();
    }

    // Records still waiting when the measurement ends: how far each view
    // is behind the bus (they are shown later, during the drain).
    void snapshotBacklog() {
        m_backlog.clear();
        for (HxVciBaseViewWindow* view : m_window->helper()->viewWindows()) {
            size_t queued = 0;
            if (auto* table = qobject_cast<HxVciTraceTableWindow*>(view))
                queued = table->traceModel()->queuedApprox();
            else if (auto* tree = qobject_cast<HxVciTraceTreeWindow*>(view))
                queued = tree->treeModel()->queuedApprox();
            m_backlog[view] = queued;
        }
        m_pumpBacklog = m_window->helper()->canQueued() + m_window->helper()->linQueued();
    }

    void reportCpu(const CpuSample& before, const CpuSample& after) {
        const double ticksPerSecond = double(sysconf(_SC_CLK_TCK));
        const double wall = std::chrono::duration<double>(after.at - before.at).count();
        m_cores = (after.process - before.process) / ticksPerSecond / wall;
        const std::map<int, std::string> hints = threadHintsFromLogs(m_folder);
        std::vector<std::pair<double, std::string>> rows;
        for (const auto& [tid, thread] : after.threads) {
            const auto was = before.threads.find(tid);
            const double ticks = thread.second - (was == before.threads.end() ? 0 : was->second.second);
            std::string label = std::to_string(tid) + " " + thread.first;
            const auto hint = hints.find(tid);
            if (tid == int(getpid()))
                label += " [GUI]";
            else if (hint != hints.end())
                label += " (log: " + hint->second + ")";
            rows.push_back({ticks / ticksPerSecond / wall, label});
        }
        std::sort(rows.rbegin(), rows.rend());
        std::printf("process CPU: %.3f cores over %.1f s (load average %s at start, %s at end)\n", m_cores, wall,
                    m_loadStart.c_str(), m_loadEnd.c_str());
        std::printf("threads (%zu; those above 0.001 cores):\n", rows.size());
        for (const auto& [cores, name] : rows)
            if (cores >= 0.001)
                std::printf("  %.3f  %s\n", cores, name.c_str());
    }

    void tearDown() {
        // Stream off, then a pause so every frame on its way reaches the
        // views and the recorder before the counters are read.
        m_sim.command("rate 0");
        if (m_uds.window) {
            m_uds.running = false;
            if (m_uds.window->batchProcessor()->state() != UdsCanBatchProcessor::Idle) {
                waitFor([this] { return m_uds.window->batchProcessor()->state() == UdsCanBatchProcessor::Idle; },
                        10000);
            }
        }
        waitMs(2000);
        const uint64_t streamedNow = m_sim.streamedFrames();
        if (streamedNow < m_streamedBefore) {
            std::printf("the simulator gave no statistics (did it stop?)\n");
            m_ok = false;
        }
        const uint64_t streamed = streamedNow - std::min(streamedNow, m_streamedBefore);
        if (m_ok)
            reportFrames(streamed);
        if (m_ok) {
            std::printf("RSS (KiB): start %ld", m_rss.front());
            for (size_t i = 1; i + 1 < m_rss.size(); ++i)
                std::printf(", minute %zu %ld", i, m_rss[i]);
            std::printf(", end %ld\n", m_rss.back());
            if (m_scene.full)
                std::printf("UDS batch loop: %d batches, %d requests, %d failed%s\n", m_uds.batches, m_uds.sent,
                            m_uds.failed, m_uds.connected ? "" : " (not connected)");
            keepUnusualPrompts();
            std::printf("prompts answered by script: %zu\n", m_promptsAnswered);
            for (const auto& request : m_unusualPrompts)
                std::printf("  prompt: %s: %s\n", request.title.toStdString().c_str(),
                            request.text.left(120).toStdString().c_str());
            std::printf("SUMMARY scene=%s seconds=%.0f cpu_cores=%.4f lateness_p50_ms=%.2f lateness_p99_ms=%.2f "
                        "lateness_max_ms=%.2f streamed=%llu view_min=%llu asc=%llu view_passed=%llu view_dropped=%llu "
                        "view_waiting=%zu rss_start_kib=%ld rss_end_kib=%ld uds_batches=%d uds_failed=%d "
                        "load_start=\"%s\" load_end=\"%s\"\n",
                        m_scene.name, m_options.seconds, m_cores, m_p50, m_p99, m_max,
                        (unsigned long long)streamed, (unsigned long long)m_viewMin, (unsigned long long)m_ascFrames,
                        (unsigned long long)m_viewPassed, (unsigned long long)m_viewDropped, maxBacklog(),
                        m_rss.front(), m_rss.back(), m_uds.batches, m_uds.failed, m_loadStart.c_str(),
                        m_loadEnd.c_str());
            if (m_scene.ratePerChannel > 0 && m_viewMin == 0) {
                std::printf("no frame reached a view\n");
                m_ok = false;
            }
            if (m_options.check && (m_viewMin != streamed || m_viewMax != streamed ||
                                    (m_logger && m_ascFrames != streamed))) {
                std::printf("check failed: the CAN views or the ASC file do not hold every streamed frame\n");
                m_ok = false;
            }
        }
        if (m_uds.window && m_uds.connected)
            m_uds.window->connectionWidget()->toggleButton()->click();
        // Quit as a user does: the main window's close, confirmed.
        m_prompt.answerButton(QMessageBox::Yes);
        m_window->close();
        if (!m_options.keepFiles)
            for (const QFileInfo& info :
                 QDir(m_folder).entryInfoList({QStringLiteral("wholebench*.asc")}, QDir::Files))
                QFile::remove(info.absoluteFilePath());
    }

    void reportFrames(uint64_t streamed) {
        std::printf("frames streamed by the simulator (CAN): %llu\n", (unsigned long long)streamed);
        m_viewMin = UINT64_MAX;
        m_viewDropped = 0;
        m_viewPassed = 0;
        for (HxVciBaseViewWindow* view : m_window->helper()->viewWindows()) {
            const bool can = !isLinWindowType(view->windowType());
            uint64_t paints = 0;
            for (const QAbstractItemView* table : view->findChildren<QAbstractItemView*>())
                paints += m_paintCounter.paints(table->viewport());
            std::printf("  %-16s counted %llu  passed over by the view %llu  dropped by the view %llu  "
                        "waiting at the end of the measurement %zu  table paints/s %.1f\n",
                        view->windowTitle().toStdString().c_str(), (unsigned long long)view->totalCount(),
                        (unsigned long long)view->passedOverCount(), (unsigned long long)view->droppedCount(),
                        m_backlog.count(view) ? m_backlog[view] : size_t(0), double(paints) / m_options.seconds);
            if (can) {
                m_viewMin = std::min<uint64_t>(m_viewMin, view->totalCount());
                m_viewMax = std::max<uint64_t>(m_viewMax, view->totalCount());
            }
            m_viewDropped = std::max<uint64_t>(m_viewDropped, view->droppedCount()); // the worst view
            m_viewPassed = std::max<uint64_t>(m_viewPassed, view->passedOverCount());
        }
        if (m_viewMin == UINT64_MAX)
            m_viewMin = 0;
        std::printf("  pump queue drops: CAN %llu, LIN %llu; waiting at the end of the measurement %zu\n",
                    (unsigned long long)(m_window->helper()->canDropped() - m_pumpDropBase),
                    (unsigned long long)m_window->helper()->linDropped(), m_pumpBacklog);
        reportLogWarnings();
        if (m_plot)
            std::printf("  plot: %d signals, %llu messages dropped by its processor\n", m_plottedSignals,
                        (unsigned long long)m_plot->processor()->droppedMessages());
        if (m_logger) {
            m_logger->findChild<QPushButton*>(QStringLiteral("startButton"))->click(); // stop
            auto* status = m_logger->findChild<QLabel*>(QStringLiteral("statusLabel"));
            int files = 0;
            m_ascFrames = countAscFrames(m_folder, QStringLiteral("wholebench"), &files);
            std::printf("  ASC: %llu frames in %d file(s); recording status: %s\n", (unsigned long long)m_ascFrames,
                        files, status ? status->text().toStdString().c_str() : "?");
        }
    }

    size_t maxBacklog() const {
        size_t most = 0;
        for (const auto& entry : m_backlog)
            most = std::max(most, entry.second);
        return most;
    }

    // Warning and error lines of the program's log, by text (numbers blanked).
    void reportLogWarnings() {
        std::map<std::string, int> byText;
        int total = 0;
        for (const QFileInfo& info : QDir(m_folder + QStringLiteral("/logs")).entryInfoList(QDir::Files)) {
            std::ifstream in(info.absoluteFilePath().toStdString());
            std::string line;
            while (std::getline(in, line)) {
                if (line.find("] [warning] [") == std::string::npos && line.find("] [error] [") == std::string::npos)
                    continue;
                ++total;
                size_t at = line.find("] [", line.find("] [") + 1);
                at = at == std::string::npos ? std::string::npos : line.find("] ", at + 3);
                std::string text = at == std::string::npos ? line : line.substr(at + 2, 70);
                for (char& c : text)
                    if (c >= '0' && c <= '9')
                        c = '#';
                ++byText[text];
            }
        }
        std::printf("  log warnings and errors: %d\n", total);
        std::vector<std::pair<int, std::string>> rows;
        for (const auto& [text, count] : byText)
            rows.push_back({count, text});
        std::sort(rows.rbegin(), rows.rend());
        for (size_t i = 0; i < rows.size() && i < 5; ++i)
            std::printf("    %6d x %s\n", rows[i].first, rows[i].second.c_str());
    }

    const Options& m_options;
    const Scene& m_scene;
    SimProcess& m_sim;
    Common::ScriptedUiPrompt& m_prompt;
    size_t m_promptsAnswered = 0;
    std::vector<Common::ScriptedUiPrompt::Request> m_unusualPrompts;
    const QString m_folder;
    HXMasterWindow* m_window = nullptr;
    std::vector<HxDbcViewWindow*> m_dbcViews;
    Common::LoggerWindowBase* m_logger = nullptr;
    HxSignalAnalysisWindow* m_plot = nullptr;
    int m_plottedSignals = 0;
    UdsLoop m_uds;
    bool m_ok = false;
    uint64_t m_streamedBefore = 0;
    uint64_t m_pumpDropBase = 0;
    uint64_t m_viewMin = 0;
    uint64_t m_viewMax = 0;
    std::map<HxVciBaseViewWindow*, size_t> m_backlog;
    size_t m_pumpBacklog = 0;
    uint64_t m_viewDropped = 0;
    uint64_t m_viewPassed = 0; // the most records one view passed over
    uint64_t m_ascFrames = 0;
    std::vector<long> m_rss;
    std::unique_ptr<LatenessProbe> m_probe;
    PaintCounter m_paintCounter;
    std::unique_ptr<QTimer> m_minuteTimer;
    CpuSample m_cpuBefore;
    std::string m_loadStart, m_loadEnd;
    double m_cores = 0, m_p50 = 0, m_p99 = 0, m_max = 0;
};

// The program's own start-up steps; the scene starts with the event loop.
class BenchStartupSteps : public HxApp::DefaultAppStartupSteps {
public:
    explicit BenchStartupSteps(std::function<void(HXMasterWindow&)> scene) : m_scene(std::move(scene)) {}
    int runEventLoop() override {
        QTimer::singleShot(0, [this] { m_scene(*mainWindow()); });
        return DefaultAppStartupSteps::runEventLoop();
    }

private:
    std::function<void(HXMasterWindow&)> m_scene;
};

} // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    setenv("LANG", "C.UTF-8", 1);

    // A working folder of its own for config/, logs/ and the recording (the
    // one-hour bench run writes some 20 GB of ASC files; TMPDIR moves it).
    const char* tmp = std::getenv("TMPDIR");
    std::string folderTemplate = std::string(tmp && *tmp ? tmp : "/tmp") + "/hxwholebench.XXXXXX";
    const char* folder = mkdtemp(folderTemplate.data());
    if (!folder || chdir(folder) != 0) {
        std::perror("hxwholebench: working folder");
        return 1;
    }

    const Loopback net = Loopback::forThisProcess();
    SimProcess sim;
    std::string why;
    if (!sim.start(options, net, why)) {
        std::fprintf(stderr, "hxwholebench: %s\n", why.c_str());
        return 1;
    }
    // The network settings' overrides, as scripts/run-sim.sh sets them.
    setenv("HXVCI_DEVICE_ADDRESS_BASE", net.deviceBase.c_str(), 1);
    setenv("HXVCI_DEVICE_PORT", std::to_string(net.devicePort).c_str(), 1);
    setenv("HXVCI_DISCOVERY_ADDRESS", net.discovery.c_str(), 1);
    setenv("HXVCI_DISCOVERY_PORT", std::to_string(net.discoveryPort).c_str(), 1);
    setenv("HXVCI_DISCOVERY_INTERFACES", "127.0.0.1", 1);
    setenv("HXVCI_STARTUP_SCAN", "1", 1);
    setenv("HXVCI_AUTO_OPEN", "1", 1);

    Common::ScriptedUiPrompt prompt;
    SceneRunner runner(options, sim, prompt, QString::fromLocal8Bit(folder));
    BenchStartupSteps steps([&runner](HXMasterWindow& window) { runner.run(window); });
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    const int exitCode = HxApp::AppStartup(steps).run(qtArgc, qtArgv);
    sim.stop();
    if (!options.keepFiles)
        QDir(QString::fromLocal8Bit(folder)).removeRecursively();
    else
        std::printf("working folder kept: %s\n", folder);
    return runner.ok() && exitCode == 0 ? 0 : 1;
}
