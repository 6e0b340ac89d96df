// Benchmark of the decoded trace views under full load on loopback: four
// DBC views bound to a large DBC file, every row expanded, while bus peers
// on four CAN channels send messages of that file at 20,000 frames/s each.
// Reports the GUI event-loop lateness of a 5 ms timer (idle baseline of the
// same run beside it), records dropped by the pump and by the views, the
// view queues over time and the CPU time of every thread.
// Run on demand: build/bench/monitor/hxmonitor_bench [seconds]

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "BusPeer.h"
#include "HxVciSimulator.h"
#include "bench/BenchSupport.h"
#include "app/HXMasterWindow.h"
#include "app/HXMasterWindowHelper.h"
#include "dbc/DbcManager.h"
#include "hxcommon/Log.h"
#include "monitor/HxDbcViewWindow.h"
#include "resource/HxResources.h"
#include "vci/HxVciConfigManager.h"
#include "vci/HxVciDeviceManager.h"
#include "vci/HxVciNetworkSettings.h"

namespace {

using namespace HxBench;
constexpr int Channels = 4;
// At this rate each of the 240 messages returns about 83 times a second per channel, and the four
// channels together carry 80,000 frames/s.
constexpr double FramesPerSecond = 20000; // per channel
// Messages of the file each channel sends: four channels stay below the
// views' 1000 rows, so every row stays and stays expanded.
constexpr int MessagesPerChannel = 240;

// A node that sends the given messages round-robin at a set rate, from a
// thread of its own.
class StreamPeer : public HxVciSim::BusPeer {
public:
    // The list must hold a frame before a rate is set, because run() takes its index modulo the
    // list size.
    explicit StreamPeer(std::vector<HxVciSim::SimCanFrame> frames) : m_frames(std::move(frames)) {}
    // Stores the port before starting the thread, since run() uses it without a check.
    void attached(HxVciSim::BusPeerPort& port) override {
        m_port = &port;
        m_thread = std::thread([this] { run(); });
    }
    // Joins the thread, so no frame goes to the port after this returns. run() looks at the stop
    // flag only between bursts, so the burst in progress is finished first.
    void detached() override {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Callable from another thread; run() picks the value up at its next wake-up, about 1 ms
    // later. Zero pauses sending and leaves the thread running.
    void setRate(double framesPerSecond) { m_rate = framesPerSecond; }
    uint64_t sent() const { return m_sent.load(); }

private:
    // Paces by total, not by sleep length: each wake-up sends whatever is still owed since the
    // rate was set. At 20,000 frames/s a 1 ms sleep is followed by about 20 frames and a 3 ms
    // sleep by about 60, so oversleeping does not lower the average.
    void run() {
        // This name appears in the CPU table, as threadTimes() reads it back from /proc. Linux
        // allows 15 characters at most.
        pthread_setname_np(pthread_self(), "bench-peer");
        auto start = Clock::now();
        double rate = 0;
        uint64_t sentAtStart = 0;
        size_t next = 0;
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // A new rate restarts both the clock and the count. Otherwise the time spent idle
            // would be owed at the new rate: 4 s at rate 0 followed by 20,000 frames/s would
            // release 80,000 frames at once.
            if (m_rate.load() != rate) {
                rate = m_rate.load();
                start = Clock::now();
                sentAtStart = m_sent.load();
            }
            const double due = rate * std::chrono::duration<double>(Clock::now() - start).count();
            while (double(m_sent.load() - sentAtStart) < due) {
                // A copy, so the stamp below leaves the stored frame as it was.
                HxVciSim::SimCanFrame frame = m_frames[next++ % m_frames.size()];
                // Stamps the running number into the first and last byte so that successive
                // payloads of a message differ. With 240 messages the first one carries 1, 241 and
                // then 481, which is 225 in the first byte and 1 in the last. In a one-byte frame
                // the second write replaces the first.
                frame.data[0] = uint8_t(next);
                frame.data[frame.data.size() - 1] = uint8_t(next >> 8);
                m_port->sendCan(frame);
                ++m_sent;
            }
        }
    }

    std::vector<HxVciSim::SimCanFrame> m_frames;
    // Not owned; it has to stay valid until detached() has joined the thread.
    HxVciSim::BusPeerPort* m_port = nullptr;
    std::thread m_thread;
    // The three atomics are all that the sending thread shares with its callers while it runs:
    // they write the stop flag and the rate, the thread writes the count.
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_rate{0};
    std::atomic<uint64_t> m_sent{0};
};

// User plus system time of one thread since that thread began, so a load figure needs the
// difference of two snapshots.
struct ThreadTimes {
    std::string name;
    double cpuSeconds = 0;
};

// CPU time of every thread of this process, by thread id.
std::map<int, ThreadTimes> threadTimes() {
    std::map<int, ThreadTimes> times;
    // The kernel reports these times in clock ticks. At 100 ticks per second, 250 user and 50
    // system ticks make 3.0 s, in steps of 10 ms.
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString& entry : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(entry));
        // A thread may end between the directory listing and this open; it is then left out.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The name stands in parentheses and may itself contain spaces or parentheses, so its end
        // is the last closing one.
        const int open = text.indexOf('('), close = text.lastIndexOf(')');
        if (open < 0 || close < 0)
            continue;
        // Skips the parenthesis and the space after it, which makes the state field number 0.
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() < 13)
            continue;
        // Fields after the name: state is the first, utime the 12th, stime the 13th.
        times[entry.toInt()] = {text.mid(open + 1, close - open - 1).toStdString(),
                                (fields[11].toDouble() + fields[12].toDouble()) / tick};
    }
    return times;
}

// Datagrams the kernel dropped for a full receive buffer (this network
// namespace), from the "Udp:" lines of /proc/net/snmp.
long long udpReceiveBufferErrors() {
    QFile snmp(QStringLiteral("/proc/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    // The file has two lines with this prefix, column names first and values second; the same
    // position in both belongs together.
    QList<QByteArray> names, values;
    for (const QByteArray& line : snmp.readAll().split('\n')) {
        if (!line.startsWith("Udp: "))
            continue;
        (names.isEmpty() ? names : values) = line.simplified().split(' ');
    }
    // Position 0 is the "Udp:" label itself and -1 means no such column, so only positions above 0
    // count.
    const int at = names.indexOf("RcvbufErrors");
    return at > 0 && at < values.size() ? values[at].toLongLong() : -1;
}

} // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps a platform already set in the environment. It has to come before
    // QApplication, which loads the platform plugin.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    HxResources::initialize();
    // Text that is not a number reads as 0 and is raised to 1 second.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Common::setLogLevel(Common::LogError);
    // On Linux this id is also the thread's directory name under /proc/self/task, which lets the
    // CPU table mark the GUI thread.
    const int guiThread = int(gettid());

    const QString dbcFile = QStringLiteral(HX_SOURCE_DIR "/tests/data/dbc/ford_lincoln_base_pt.dbc");
    DbcManager& dbc = DbcManager::getInstance();
    if (!dbc.addDbcFile(dbcFile, QStringLiteral("UTF-8"))) {
        std::fprintf(stderr, "could not load %s\n", qPrintable(dbcFile));
        return 1;
    }
    dbc.setCustomValue(QLatin1String(HxDbcViewWindow::BindingKey), dbcFile);
    std::vector<HxVciSim::SimCanFrame> frames;
    for (const DbcMessage& message : dbc.getMessages(dbcFile)) {
        if (int(frames.size()) == MessagesPerChannel)
            break;
        HxVciSim::SimCanFrame frame;
        frame.id = message.id;
        frame.flags = message.extended ? HxVciSim::SimCanFrame::Extended : 0;
        // At least one byte even for a message of size 0, because run() writes to the first and
        // last byte of every frame.
        frame.data.assign(std::max<size_t>(message.size, 1), 0x5A);
        frames.push_back(frame);
    }

    // The process id picks the third part of the address, so runs side by side usually do not
    // collide: process 4321 gets 121. Settings and simulator must be given the same base and port.
    const std::string prefix = "127.91." + std::to_string(getpid() % 200) + ".";
    auto& settings = HxVciNetworkSettings::getInstance();
    settings.setDeviceAddressBase(prefix + "130");
    settings.setDevicePort(19200);
    HxVciSim::Options options;
    options.addressBase = prefix + "130";
    options.port = 19200;
    options.discoveryAddress.clear();
    options.canChannels = Channels;
    HxVciSim::Simulator sim(options);
    std::string why;
    if (!sim.start(&why)) {
        std::fprintf(stderr, "simulator: %s\n", why.c_str());
        return 1;
    }
    // Frames the simulated device put on the wire, to tell the simulator's
    // own lag from the host's.
    std::atomic<uint64_t> onTheBus{0};
    sim.setBusTap([&onTheBus](const HxVciSim::BusTapEvent& event) {
        if (!event.fromHost)
            ++onTheBus;
    });
    // Shared ownership lets this function go on setting rates and reading counts after the peers
    // are handed to the simulator.
    std::vector<std::shared_ptr<StreamPeer>> peers;
    for (int channel = 0; channel < Channels; ++channel) {
        peers.push_back(std::make_shared<StreamPeer>(frames));
        sim.addPeer(0, 1, channel, peers.back());
    }
    HxVciConfigManager& store = HxVciConfigManager::getInstance();
    store.clear();
    HxVciDeviceConfig device;
    device.canChannels.resize(Channels);
    store.addDevice(0, device);

    auto* window = new HXMasterWindow;
    window->resize(1600, 1000);
    window->show();
    std::vector<HxDbcViewWindow*> views;
    for (int i = 0; i < 4; ++i)
        views.push_back(static_cast<HxDbcViewWindow*>(window->helper()->openViewWindow(HxVciWindowDbc)));
    HxVciDeviceManager& manager = HxVciDeviceManager::getInstance();
    if (manager.openDevice(0) != 0) {
        std::fprintf(stderr, "could not open the simulated device\n");
        return 1;
    }
    for (int channel = 0; channel < Channels; ++channel)
        manager.openChannel(0, HxVciProtocolCan, channel);
    // Lets the work of opening windows and channels pass before the idle baseline is taken.
    spin(300);

    std::printf("== GUI event-loop lateness of a 5 ms timer: four DBC views, %d channels at %.0f frames/s ==\n",
                Channels, FramesPerSecond);
    std::printf("DBC file: %s, %d messages per channel\n", qPrintable(QFileInfo(dbcFile).fileName()),
                int(frames.size()));
    // Taken with the views and channels already open and the peers at rate 0, so the later
    // difference comes from the stream.
    const std::vector<double> idle = eventLoopLateness(seconds * 1000);

    // One round of 240 messages takes 12 ms at this rate, so the 1.5 s below covers about 125
    // rounds.
    for (auto& peer : peers)
        peer->setRate(FramesPerSecond);
    // Every key has a row once each message went by once; then all expanded.
    spin(1500);
    for (HxDbcViewWindow* view : views)
        view->expandAll();
    spin(2000); // the backlog of the expansion drains

    // The counters run from the start, so their values here are subtracted later to keep the
    // warm-up out of the figures.
    std::vector<uint64_t> counted, dropped;
    for (HxDbcViewWindow* view : views) {
        counted.push_back(view->totalCount());
        dropped.push_back(view->droppedCount());
    }
    uint64_t peerSent = 0;
    for (auto& peer : peers)
        peerSent += peer->sent();
    const uint64_t onTheBusBefore = onTheBus.load();
    const uint64_t pumpDropsBefore = window->helper()->canDropped();
    const long long socketDropsBefore = udpReceiveBufferErrors();
    const auto cpuBefore = threadTimes();
    std::vector<size_t> queueSamples;
    QTimer queueTimer;
    // Fires on the GUI thread while eventLoopLateness() runs the loop, so it reads the views
    // without a lock of its own; a late loop yields fewer samples.
    QObject::connect(&queueTimer, &QTimer::timeout, [&] {
        size_t total = 0;
        for (HxDbcViewWindow* view : views)
            total += view->model()->queuedApprox();
        queueSamples.push_back(total);
    });
    queueTimer.start(250);
    const auto start = Clock::now();
    const std::vector<double> loaded = eventLoopLateness(seconds * 1000);
    // Rates are divided by the time really taken, which can exceed the time asked for when the
    // loop runs late.
    const double elapsed = msSince(start) / 1000.0;
    queueTimer.stop();
    // Taken before anything is printed, so that the reports do not count as load.
    const auto cpuAfter = threadTimes();
    for (auto& peer : peers)
        peer->setRate(0);

    report("idle:", idle);
    report("4 DBC views, all rows expanded:", loaded);
    std::printf("p99 target < 50 ms: %s\n", percentile(loaded, 0.99) < 50.0 ? "met" : "NOT met");
    uint64_t sentNow = 0;
    for (auto& peer : peers)
        sentNow += peer->sent();
    // Both figures are near 80,000 when all keep pace. A low first one means the peers lag, a
    // second one below the first means the simulator does.
    std::printf("frames handed to the simulator by the peers: %.0f /s, sent by the simulated device: %.0f /s\n",
                double(sentNow - peerSent) / elapsed, double(onTheBus.load() - onTheBusBefore) / elapsed);
    // Counted frames and drops cover the measured span only; rows and decodes are totals since the
    // view opened, warm-up included.
    for (size_t i = 0; i < views.size(); ++i)
        std::printf("view %zu: %.0f frames/s counted, %zu rows (%llu expanded decodes in all), view drops %llu\n", i + 1,
                    double(views[i]->totalCount() - counted[i]) / elapsed, size_t(views[i]->model()->rowCount()),
                    static_cast<unsigned long long>(views[i]->model()->decodeCount()),
                    static_cast<unsigned long long>(views[i]->droppedCount() - dropped[i]));
    std::printf("pump drops: %llu\n", static_cast<unsigned long long>(window->helper()->canDropped() - pumpDropsBefore));
    std::printf("datagrams dropped by the kernel for a full receive buffer: %lld\n",
                udpReceiveBufferErrors() - socketDropsBefore);
    // With no sample, front(), back() and the maximum would have nothing to read.
    if (!queueSamples.empty())
        std::printf("view queues (all four, every 250 ms): first %zu, max %zu, last %zu records\n", queueSamples.front(),
                    *std::max_element(queueSamples.begin(), queueSamples.end()), queueSamples.back());
    std::printf("CPU per thread over %.1f s (threads above 1%%):\n", elapsed);
    for (const auto& [tid, after] : cpuAfter) {
        // A thread started during the measurement has no earlier entry and counts from zero. 100 %
        // is one full core: 2.5 s used in 5.0 s prints as 50.0 %.
        const auto before = cpuBefore.find(tid);
        const double used = after.cpuSeconds - (before == cpuBefore.end() ? 0.0 : before->second.cpuSeconds);
        if (used / elapsed >= 0.01)
            std::printf("  %-16s %6d %s %5.1f %%\n", after.name.c_str(), tid, tid == guiThread ? "(GUI)" : "     ",
                        100.0 * used / elapsed);
    }

    // The helper is reached through the window, so it is shut down before the window is deleted.
    window->helper()->shutdown();
    delete window;
    sim.clearPeers(0);
    // The tap refers to the local counter, which is destroyed before the simulator because it was
    // declared after it.
    sim.setBusTap(nullptr);
    sim.stop();
    return 0;
}
