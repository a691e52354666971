// The metrics endpoint in the service program: off by default; switched on, a real Prometheus (Debian's
// `prometheus`, started here with a scrape configuration) scrapes it and its query API returns the scan
// rate and the blocked beams of an emulated frame with a covered strip; malformed and oversized HTTP
// requests get an error and change nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/integration/ServiceFixture.h"
#include "tests/support/ChildProcess.h"

namespace skyplate::integration {
namespace {

constexpr int kMetricsPort = 9464;
constexpr int kPrometheusPort = 9099;

// One exchange on a fresh TCP connection to 127.0.0.1:port: what the server sent until it closed or 3 s
// passed; empty when the connection was refused.
std::string Exchange(int port, const std::string& request) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        timeval timeout{3, 0};
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        (void)!send(s, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        for (ssize_t n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, size_t(n));
    }
    close(s);
    return reply;
}

std::string Get(int port, const std::string& path) {
    return Exchange(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

// The value of a sample line "NAME{frame="ID"} VALUE" of a scrape; -1 when missing.
double Sample(const std::string& scrape, const std::string& series) {
    const size_t at = scrape.find("\n" + series + " ");
    return at == std::string::npos ? -1 : std::atof(scrape.c_str() + at + series.size() + 2);
}

class MetricsEndpoint : public ServiceWithFrames {
protected:
    void WriteConfiguration(const std::string& inside) {
        WriteFile(install_.File("Data/Configuration.xml"),
                  "<Configuration><Version>2.0.0.0</Version>" + inside + "</Configuration>");
    }

    // Prometheus scraping the endpoint every second, with its data in the install folder.
    void StartPrometheus() {
        const std::string config = install_.File("prometheus.yml");
        WriteFile(config, "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\nscrape_configs:\n"
                          "  - job_name: skyplate\n    static_configs:\n      - targets: ['127.0.0.1:" +
                              std::to_string(kMetricsPort) + "']\n");
        prometheus_ = std::make_unique<ChildProcess>(
            Strings{"prometheus", "--config.file=" + config, "--storage.tsdb.path=" + install_.File("tsdb"),
                    "--web.listen-address=127.0.0.1:" + std::to_string(kPrometheusPort)},
            Environment{}, install_.File("prometheus.out"), install_.File("prometheus.err"));
    }

    // The first value the query API gives for the query, or -1.
    double Query(const std::string& query) {
        const std::string reply = Get(kPrometheusPort, "/api/v1/query?query=" + query);
        const std::string marker = "\"value\":[";
        const size_t at = reply.find(marker);
        if (at == std::string::npos) return -1;
        const size_t quote = reply.find(",\"", at);
        return quote == std::string::npos ? -1 : std::atof(reply.c_str() + quote + 2);
    }

    std::unique_ptr<ChildProcess> prometheus_;
};

TEST_F(MetricsEndpoint, AnswersNothingUntilSwitchedOn) {
    ASSERT_NO_FATAL_FAILURE(StartAll({""}));
    EXPECT_EQ(Get(kMetricsPort, "/metrics"), "");
}

TEST_F(MetricsEndpoint, PrometheusScrapesTheScanRateAndBlockedBeamsOfACoveredFrame) {
    WriteConfiguration("<MetricsPort>" + std::to_string(kMetricsPort) + "</MetricsPort>");
    ASSERT_NO_FATAL_FAILURE(StartAll({"cover=x:100-104,rate=50"}));
    LetFramesSettle(1, 150);
    const std::string frame = FrameIdentifier(0);
    const std::string scrape = Get(kMetricsPort, "/metrics");
    ASSERT_NE(scrape.find("HTTP/1.1 200"), std::string::npos) << scrape;
    EXPECT_EQ(Sample(scrape, "skyplate_beams_blocked{frame=\"" + frame + "\"}"), 5) << scrape;
    EXPECT_NEAR(Sample(scrape, "skyplate_scans_per_second{frame=\"" + frame + "\"}"), 50, 5) << scrape;
    EXPECT_GT(Sample(scrape, "skyplate_resident_memory_bytes"), 1e6) << scrape;
    EXPECT_EQ(Sample(scrape, "skyplate_frames"), 1) << scrape;

    StartPrometheus();
    double rate = -1, blocked = -1;
    EXPECT_TRUE(WaitUntil(
        [&] {
            rate = Query("skyplate_scans_per_second%7Bframe%3D%22" + frame + "%22%7D");
            blocked = Query("skyplate_beams_blocked%7Bframe%3D%22" + frame + "%22%7D");
            return rate > 0 && blocked >= 0;
        },
        30000, 500))
        << ReadFile(install_.File("prometheus.err"));
    EXPECT_NEAR(rate, 50, 5);
    EXPECT_EQ(blocked, 5);
}

TEST_F(MetricsEndpoint, MalformedAndOversizedRequestsGetAnErrorAndChangeNothing) {
    WriteConfiguration("<MetricsPort>" + std::to_string(kMetricsPort) + "</MetricsPort>");
    ASSERT_NO_FATAL_FAILURE(StartAll({""}));
    const std::string before = Get(kMetricsPort, "/metrics");
    ASSERT_NE(before.find("HTTP/1.1 200"), std::string::npos);
    const std::string requests[] = {
        "NONSENSE\r\n\r\n",
        "GET /metrics HTTP/9.9\r\n\r\n",
        "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(200000, 'a') + "\r\n\r\n",
        "GET /" + std::string(100000, 'b') + " HTTP/1.1\r\n\r\n",
    };
    for (const std::string& request : requests) {
        const std::string reply = Exchange(kMetricsPort, request);
        // "HTTP/x.y NNN ...": an error status (400, 413, 431, 505 ...), or the connection closed unanswered.
        const int status = reply.size() > 12 ? std::atoi(reply.c_str() + reply.find(' ') + 1) : 0;
        EXPECT_TRUE(reply.empty() || (status >= 400 && status <= 599))
            << request.substr(0, 40) << ": " << reply.substr(0, 200);
    }
    const std::string after = Get(kMetricsPort, "/metrics");
    ASSERT_NE(after.find("HTTP/1.1 200"), std::string::npos) << "the endpoint still serves";
    EXPECT_EQ(Sample(after, "skyplate_rpc_refusals_total"), Sample(before, "skyplate_rpc_refusals_total"));
    EXPECT_EQ(Sample(after, "skyplate_frames"), 1);
    EXPECT_TRUE(service_->Program().Running()) << service_->DescribeEnd();
}

}  // namespace
}  // namespace skyplate::integration
