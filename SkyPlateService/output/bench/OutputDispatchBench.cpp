// The cost of one output dispatch (TUIO bundle and XML packet to every client) by the number of alive
// touches and of connected XML clients. Everything stays on loopback, on ephemeral ports; the clients
// are drained by a thread of their own, as real readers would.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "SkyPlateService/output/TouchOutput.h"

namespace skyplate::service::output {

using engine::TouchRecord;
using engine::TouchTable;
namespace {

int BoundSocket(int type) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    return fd;
}

int PortOf(int fd) {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    return ntohs(local.sin_port);
}

// Connected XML clients that read and discard everything until destroyed.
class DrainedClients {
public:
    DrainedClients(int port, int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in target{};
            target.sin_family = AF_INET;
            target.sin_port = htons(static_cast<uint16_t>(port));
            target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target);
            sockets_.push_back(fd);
        }
        drainer_ = std::thread([this] { Drain(); });
    }
    ~DrainedClients() {
        stop_ = true;
        drainer_.join();
        for (int fd : sockets_) close(fd);
    }

private:
    void Drain() {
        std::vector<pollfd> entries;
        for (int fd : sockets_) entries.push_back(pollfd{fd, POLLIN, 0});
        char buffer[65536];
        while (!stop_) {
            if (poll(entries.data(), entries.size(), 20) <= 0) continue;
            for (const pollfd& entry : entries) {
                if (entry.revents & POLLIN) (void)!recv(entry.fd, buffer, sizeof buffer, 0);
            }
        }
    }

    std::vector<int> sockets_;
    std::atomic<bool> stop_{false};
    std::thread drainer_;
};

void FillTable(TouchTable& table, int alive) {
    for (int slot = 0; slot < TouchTable::kSlots; ++slot) {
        std::vector<TouchRecord> touches;
        for (int i = slot * 48; i < alive && i < (slot + 1) * 48; ++i) {
            TouchRecord touch;
            touch.x = (i % 16) / 16.0f;
            touch.y = (i / 16) / 16.0f;
            touch.width = touch.height = 0.02f;
            touch.area = 0.0004f;
            touch.identifier = i;
            touches.push_back(touch);
        }
        table.Publish(slot, static_cast<int>(touches.size()), touches.data());
    }
}

void BM_OutputDispatch(benchmark::State& state) {
    const int alive = static_cast<int>(state.range(0));
    const int clients = static_cast<int>(state.range(1));
    const int tuioSink = BoundSocket(SOCK_DGRAM);
    TouchTable table;
    FillTable(table, alive);
    TouchOutput output;
    OutputEndpoints endpoints;
    endpoints.udpPort = PortOf(tuioSink);
    endpoints.tcpPort = 0;
    endpoints.silentFrameMs = 0;  // the table is filled once: no frame scans here to keep it alive
    output.SetUp(endpoints);
    DrainedClients readers(output.Server().BoundPort(), clients);
    while (output.Server().ClientCount() < static_cast<size_t>(clients)) std::this_thread::yield();

    for (auto _ : state) output.DispatchLocked(table);
    state.counters["alive"] = alive;
    state.counters["clients"] = clients;
    close(tuioSink);
}

BENCHMARK(BM_OutputDispatch)->ArgsProduct({{0, 10, 240}, {0, 1, 32}})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace skyplate::service::output

BENCHMARK_MAIN();
