// hxvci-sim: simulated HXVCI devices on UDP for tests and hardware-free runs.
// Control: text commands on stdin and, with --control-port, as datagrams to
// 127.0.0.1:<port> (the reply goes back to the sender). Prints its counts on
// exit (SIGINT, SIGTERM, "quit", end of --duration).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "EcuBusPeer.h"
#include "GatewayPeer.h"
#include "HxVciSimulator.h"
#include "tools/dcu-sim/DcuEcuPeer.h"
#include "LinSlavePeer.h"
#include "collector-sim/CollectorModuleBus.h"

namespace {

// Turns command-line options into a running simulator and then keeps it going until something asks
// it to end. Options are parsed first, the simulator is started with them, and only then are
// faults and bus peers attached, since those calls act on an existing simulator. After that a
// single loop polls stdin and the optional control socket, hands each command to the simulator and
// passes its reply back. Signals, "quit" from either source and the duration limit all end that
// same loop. The simulator is stopped before the capture file and the final counts are written.
// The flag here is how the signal handler reaches the loop.
std::atomic<bool> g_quit{false};
// Stores the flag and nothing else, because little else is allowed inside a signal handler. The
// main loop does the real shutdown when it next tests the flag.
void onSignal(int) { g_quit.store(true); }

void usage() {
    std::fprintf(stderr,
                 "usage: hxvci-sim [options]\n"
                 "  --devices N               simulated devices (1..16, default 1)\n"
                 "  --address-base A          address of device 0 (default 127.0.1.130); device i at A+i\n"
                 "  --port P                  device port (default 8000)\n"
                 "  --discovery-address A     discovery listen address (default 127.0.1.129; 'none' to disable)\n"
                 "  --discovery-port P        discovery port (default 8080)\n"
                 "  --can N / --lin N         channels per device (default 2 / 1)\n"
                 "  --rate R                  received-frame reports per second per open CAN channel (default 0)\n"
                 "  --frames-per-datagram K   reports packed per datagram (default 1; up to 1982, with --fd 734)\n"
                 "  --fd                      64-byte CAN FD frames instead of classic 8-byte ones\n"
                 "  --waveforms               ramp, square and sine after the sequence number; LIN frames\n"
                 "                            streamed with a sequence number and the same waveforms\n"
                 "  --lin-interval-ms MS      one streamed LIN frame per open LIN channel every MS (default 100)\n"
                 "  --busload-ms MS           bus-load report interval (default 0 = none)\n"
                 "  --stream-fault KIND       damage streamed datagrams: split|garbage|badlength|oversize|mixed\n"
                 "  --stream-fault-every N    ... every Nth one (valid frames are never lost)\n"
                 "  --fault SPEC              as the control command without the word 'fault', e.g.\n"
                 "                            \"0 drop 0x0F 0x60 0 1\"; repeatable\n"
                 "  --dcu-ecu D:C[:OPTS]      a door control unit on CAN channel C of device D; OPTS e.g.\n"
                 "                            delay=50,quiet=100,period=100,faults=ok/noanswer/stop=300/talk/err=123\n"
                 "  --lin-slave D:C:ID=BYTES  a LIN slave on channel C of device D answers the header of ID\n"
                 "                            (hex) with BYTES (hex, up to 8); repeat for more identifiers\n"
                 "  --collector-modules SPEC  CAN collector modules on a channel, repeatable:\n"
                 "                            D:CH:SERIAL/TYPE/CHANNELS[/silent][/wrongsub][/late=MS][/short],...\n"
                 "  --control-port P          accept control commands on 127.0.0.1:P\n"
                 "  --duration S              exit after S seconds\n"
                 "  --gateway                 a simulated PSI5/SENT gateway on every CAN channel\n"
                 "  --verbose\n"
                 "  --ecu FILE                attach the simulated ECUs of a JSON script (tools/ecu-sim); repeatable\n"
                 "  --ecu-pcap PATH           on exit, write the ECU buses as a pcap file (SocketCAN link type)\n"
                 "control commands: stats | rate R | burst D CH N | inject D [hex..] |\n"
                 "  fault D drop|delay|status|wrongchannel PROTO|* CMD|* [value] [count] [param|*] |\n"
                 "  clearfaults D | channels D (open channels: can=10 lin=0) |\n"
                 "  echo D drop|delay|wrongchannel|asreceived ID|* [value] [count] | clearecho D | quit\n");
}

// One slave peer per LIN channel named in the --lin-slave options.
bool attachLinSlaves(HxVciSim::Simulator& sim, const std::vector<std::string>& specs) {
    // Keyed by (device, channel), so repeated options for one channel gather on one peer:
    // "0:0:10=01" and "0:0:11=02" give a single peer with two responses, while "0:1:10=01" creates
    // a second peer.
    std::map<std::pair<int, int>, std::shared_ptr<HxVciSim::LinSlavePeer>> peers;
    for (const std::string& text : specs) {
        HxVciSim::LinSlavePeer::ResponseSpec spec;
        // The first bad spec ends the loop with false. Peers of earlier specs are attached by
        // then, which is harmless because main() exits on false.
        if (!HxVciSim::LinSlavePeer::parseResponseSpec(text, spec)) {
            std::fprintf(stderr, "hxvci-sim: bad --lin-slave %s (want D:C:ID=BYTES)\n", text.c_str());
            return false;
        }
        // operator[] inserts a null pointer for a new key, so the null test below means "first
        // spec for this channel". It must stay a reference: a copy would leave the map slot null
        // and attach another peer for each spec.
        auto& peer = peers[{spec.device, spec.channel}];
        if (!peer) {
            peer = std::make_shared<HxVciSim::LinSlavePeer>();
            // 5 is the LIN protocol number that addPeer() expects; the CAN peers in main() pass 1.
            sim.addPeer(spec.device, 5, spec.channel, peer);
        }
        peer->setResponse(spec.id, spec.data);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    HxVciSim::Options options;
    // These specs are kept as text and applied after start(), so their place on the command line
    // relative to options such as --devices or --can does not matter.
    std::vector<std::string> faults;
    std::vector<std::string> dcuEcus;
    std::vector<std::string> linSlaves;
    std::vector<std::string> ecuScripts;
    std::string ecuPcap;
    std::vector<std::string> collectorModules;
    // 0 means no control socket is opened.
    int controlPort = 0;
    // In seconds, fractions allowed; 0 means no time limit.
    double duration = 0;
    bool gateway = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures i by reference and advances it, so the parsing loop skips the value just used.
        // Call it once per option that takes a value: a second call would consume the following
        // argument. With nothing left it ends the program with status 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "missing value for %s\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--devices") options.deviceCount = std::atoi(next().c_str());
        else if (a == "--address-base") options.addressBase = next();
        else if (a == "--port") options.port = uint16_t(std::atoi(next().c_str()));
        else if (a == "--discovery-address") {
            options.discoveryAddress = next();
            // An empty address is what the simulator takes as "no discovery listener"; the word
            // "none" lets a user ask for that.
            if (options.discoveryAddress == "none")
                options.discoveryAddress.clear();
        } else if (a == "--discovery-port") options.discoveryPort = uint16_t(std::atoi(next().c_str()));
        else if (a == "--can") options.canChannels = std::atoi(next().c_str());
        else if (a == "--lin") options.linChannels = std::atoi(next().c_str());
        else if (a == "--rate") options.streamRate = std::atof(next().c_str());
        else if (a == "--frames-per-datagram") options.framesPerDatagram = std::atoi(next().c_str());
        else if (a == "--fd") options.fdFrames = true;
        else if (a == "--waveforms") options.waveforms = true;
        else if (a == "--lin-interval-ms") options.linIntervalMs = std::max(1, std::atoi(next().c_str()));
        else if (a == "--busload-ms") options.busLoadIntervalMs = std::atoi(next().c_str());
        else if (a == "--stream-fault") options.streamFault = next();
        else if (a == "--stream-fault-every") options.streamFaultEvery = std::atoi(next().c_str());
        else if (a == "--fault") faults.push_back(next());
        else if (a == "--dcu-ecu") dcuEcus.push_back(next());
        else if (a == "--lin-slave") linSlaves.push_back(next());
        else if (a == "--collector-modules") collectorModules.push_back(next());
        else if (a == "--control-port") controlPort = std::atoi(next().c_str());
        else if (a == "--duration") duration = std::atof(next().c_str());
        else if (a == "--verbose") options.verbose = true;
        else if (a == "--ecu") ecuScripts.push_back(next());
        else if (a == "--ecu-pcap") ecuPcap = next();
        else if (a == "--gateway") gateway = true;
        else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            usage();
            return 2;
        }
    }

    HxVciSim::Simulator sim(options);
    std::string error;
    // Exit status 1 is for a failed start or control port, 2 for an unusable argument.
    if (!sim.start(&error)) {
        std::fprintf(stderr, "hxvci-sim: %s\n", error.c_str());
        return 1;
    }
    // The flag sits in the loop condition, so without --gateway nothing runs. Each channel gets
    // its own peer object: 2 devices with 2 CAN channels make 4.
    for (int d = 0; gateway && d < sim.options().deviceCount; ++d)
        for (int ch = 0; ch < sim.options().canChannels; ++ch)
            sim.addPeer(d, 1, ch, std::make_shared<GatewaySim::GatewayPeer>());
    // Reuses the control language: the spec "0 drop 0x0F 0x60 0 1" runs as "fault 0 drop 0x0F 0x60
    // 0 1". The reply goes to stderr and start-up continues whatever it says.
    for (const std::string& f : faults)
        std::fputs(sim.command("fault " + f).c_str(), stderr);
    for (const std::string& ecu : dcuEcus)
        if (!HxDcuSim::attachDcuEcu(sim, ecu, &error)) {
            std::fprintf(stderr, "hxvci-sim: --dcu-ecu: %s\n", error.c_str());
            return 2;
        }
    if (!attachLinSlaves(sim, linSlaves))
        return 2;
    // Holds the peers beyond sim.stop(), which detaches them, because their logs are read after it
    // for --ecu-pcap.
    std::vector<std::shared_ptr<EcuSim::EcuBusPeer>> ecuPeers;
    for (const std::string& path : ecuScripts) {
        EcuSim::EcuScript script;
        if (!EcuSim::loadEcuScript(path, script, &error)) {
            std::fprintf(stderr, "hxvci-sim: ECU script %s\n", error.c_str());
            return 2;
        }
        ecuPeers.push_back(EcuSim::attachEcuScript(sim, script));
        std::printf("hxvci-sim: %zu ECU(s) of %s on device %d CAN channel %d\n", script.ecus.size(), path.c_str(),
                    script.device, script.channel);
    }
    for (const std::string& spec : collectorModules) {
        int device = 0, channel = 0;
        std::vector<CollectorSim::ModuleSpec> modules;
        if (!CollectorSim::parseModuleOption(spec, device, channel, modules, &error)) {
            std::fprintf(stderr, "hxvci-sim: %s\n", error.c_str());
            return 2;
        }
        // One peer carries all modules of one option; device and channel were filled in by the
        // parser.
        sim.addPeer(device, 1, channel, std::make_shared<CollectorSim::CollectorModuleBus>(modules));
    }

    // Zero-initialised, so SA_RESTART is not set. Until these handlers are installed, a signal has
    // its default effect and ends the process at once.
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // Without this, writing to a stdout pipe whose reader has gone would kill the process before
    // it could stop the simulator and write the capture.
    signal(SIGPIPE, SIG_IGN);

    // Stays -1 without --control-port; poll() ignores negative descriptors, and the later uses
    // test for it.
    int control = -1;
    if (controlPort > 0) {
        control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(uint16_t(controlPort));
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // control stays on this machine
        if (control < 0 || ::bind(control, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            std::fprintf(stderr, "hxvci-sim: cannot bind control port %d: %s\n", controlPort, strerror(errno));
            return 1;
        }
    }
    std::printf("hxvci-sim: %d device(s) from %s port %u, discovery %s:%u\n", sim.options().deviceCount,
                sim.deviceAddress(0).c_str(), options.port,
                options.discoveryAddress.empty() ? "off" : options.discoveryAddress.c_str(), options.discoveryPort);
    // Stdout is block-buffered when it is a pipe, so a script waiting for this line would not see
    // it without the flush. By now the peers are attached and the control port is bound.
    std::fflush(stdout);

    // Counted from here, so set-up time is not part of the duration. The value is used only when
    // duration is above 0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(duration);
    bool stdinOpen = true;
    std::string line;
    while (!g_quit.load()) {
        if (duration > 0 && std::chrono::steady_clock::now() >= deadline)
            break;
        // Once stdin has ended its slot becomes -1, which poll() skips, and the control socket
        // keeps index 1.
        pollfd fds[2] = {{stdinOpen ? 0 : -1, POLLIN, 0}, {control, POLLIN, 0}};
        // The 100 ms timeout bounds how late the flag and deadline are noticed: a duration of 1 s
        // ends at about 1.1 s at the latest when idle. A signal makes poll() return -1, which also
        // leads back to the loop test.
        if (::poll(fds, 2, 100) <= 0)
            continue;
        // A closed pipe may report POLLHUP without POLLIN. Reading then returns 0 and turns stdin
        // off; if it were ignored, poll() would return immediately every time and the loop would
        // spin.
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char buf[4096];
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0) {
                stdinOpen = false; // run on without a terminal (background, scripts)
            } else {
                // A read can end in the middle of a line, so the rest waits in `line`: "sta"
                // followed by "ts\n" runs as one "stats".
                line.append(buf, size_t(n));
                // One read may also bring several lines; each pass removes one until no newline is
                // left.
                for (size_t nl; (nl = line.find('\n')) != std::string::npos;) {
                    const std::string cmd = line.substr(0, nl);
                    line.erase(0, nl + 1);
                    // Only sets the flag, so complete lines already read still run:
                    // "quit\nstats\n" in one read prints the statistics before the loop ends.
                    if (cmd == "quit")
                        g_quit.store(true);
                    else if (!cmd.empty())
                        std::fputs(sim.command(cmd).c_str(), stdout);
                    // Lets a program driving this through pipes see each reply before it sends its
                    // next command.
                    std::fflush(stdout);
                }
            }
        }
        // Each datagram is one whole command, so no newline is needed and nothing is carried over.
        // One is taken per pass; others wait in the socket for the next poll().
        if (control >= 0 && (fds[1].revents & POLLIN)) {
            char buf[4096];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(control, buf, sizeof buf - 1, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n > 0) {
                std::string cmd(buf, size_t(n));
                // Tools that send a typed line include its ending: "quit\r\n" must become "quit"
                // to match below.
                while (!cmd.empty() && (cmd.back() == '\n' || cmd.back() == '\r'))
                    cmd.pop_back();
                std::string reply;
                if (cmd == "quit") {
                    // The loop condition is tested only after this pass, so the sender still gets
                    // its "ok".
                    g_quit.store(true);
                    reply = "ok\n";
                } else {
                    reply = sim.command(cmd);
                }
                ::sendto(control, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
            }
        }
    }
    // Must come before the logs are read: it detaches every peer, so the simulator no longer feeds
    // them frames while the logs are collected.
    sim.stop();
    if (!ecuPcap.empty()) {
        std::vector<EcuSim::LoggedFrame> frames;
        for (const auto& peer : ecuPeers)
            for (auto& f : peer->bus().log().frames())
                frames.push_back(std::move(f));
        // Frames were appended peer by peer, so they need merging by time. With times 10, 30 from
        // the first peer and 20, 30 from the second, the result is 10, 20, 30, 30, and the stable
        // sort keeps the first peer's 30 ahead.
        std::stable_sort(frames.begin(), frames.end(),
                         [](const EcuSim::LoggedFrame& a, const EcuSim::LoggedFrame& b) { return a.micros < b.micros; });
        // A failed write is reported but does not change the exit status, and the final counts are
        // still printed.
        if (!EcuSim::writePcap(ecuPcap, frames, &error))
            std::fprintf(stderr, "hxvci-sim: %s\n", error.c_str());
    }
    std::printf("hxvci-sim: final counts\n%s", sim.statsText().c_str());
    std::fflush(stdout);
    if (control >= 0)
        ::close(control);
    return 0;
}
