// vantrel run --listen and the journal, end to end through the binary on scratch copies of the example
// setup: /metrics checked by Prometheus' own validator and parser through a failure and its recovery,
// /status and /healthz, bad requests, fifty scrapers at once, a kill -9, rotation, and vantrel history.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/cli_process.h"

namespace VTL {
namespace testing {
namespace {

using nlohmann::json;

const char kFailing[] = "state     NOT_READY  LED 8 (LED_SYSTEM_FAIL)  tVacuumFault\n";
const char kReady[] = "state     READY  LED 0 (off)";

void Fail(const std::string& setup)
{
    EditFile(setup + "/properties.ini", "BACKING_PRESSURE = 0.012", "BACKING_PRESSURE = 0.5");
}
void Recover(const std::string& setup)
{
    EditFile(setup + "/properties.ini", "BACKING_PRESSURE = 0.5", "BACKING_PRESSURE = 0.012");
}

// vantrel run on `setup` serving on a free loopback port.
class ListeningRun {
public:
    explicit ListeningRun(const std::string& setup, std::vector<std::string> more = {})
        : process(Args(setup, more))
    {
        size_t at = 0;
        const std::string marker = "listening http://127.0.0.1:";
        if (process.WaitForOutput(marker, at)) port = std::atoi(process.Out().c_str() + at);
    }
    static std::vector<std::string> Args(const std::string& setup, std::vector<std::string> more)
    {
        std::vector<std::string> args{"run", setup, "--listen", "0"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    httplib::Result Get(const std::string& path)
    {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(10, 0);
        return client.Get(path.c_str());
    }

    VantrelProcess process;
    int port = 0;
    size_t at = 0;  // where the next wait for output starts
};

// The samples of a /metrics answer as Python's prometheus_client parses them: NAME{labels} to value, the
// labels in name order. Also runs promtool's check on it; `valid` tells its verdict.
struct Metrics {
    std::map<std::string, double> samples;
    bool valid = false;
    std::string problems;

    double operator[](const std::string& key) const
    {
        auto it = samples.find(key);
        return it == samples.end() ? -1 : it->second;
    }
};

Metrics CheckMetrics(const std::string& text, const ScratchFolder& dir)
{
    Metrics m;
    const std::string file = dir / "metrics.txt";
    WriteText(file, text);
    ChildProcess::Options withText;
    withText.input = text;
    ChildProcess promtool("/usr/bin/promtool", {"check", "metrics"}, withText);
    m.valid = promtool.Wait() == 0;
    m.problems = promtool.Out() + promtool.Err();
    const std::string parser = std::string(VANTREL_SOURCE_DIR) + "/tests/metrics_samples.py";
    ChildProcess parse("/usr/bin/python3", {parser}, withText);
    if (parse.Wait() != 0) {
        m.valid = false;
        m.problems += "prometheus_client could not parse it";
        return m;
    }
    std::istringstream lines(parse.Out());
    std::string line;
    while (std::getline(lines, line)) {
        const std::string::size_type space = line.rfind(' ');
        if (space != std::string::npos) m.samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
    }
    return m;
}

std::string Vacuum(const std::string& metric)
{
    return metric + "{kind=\"periodic\",number=\"1\",translation_id=\"tVacuumFault\"}";
}

std::vector<json> JournalLines(const std::string& setup)
{
    std::vector<json> out;
    std::istringstream lines(ReadText(setup + "/state/journal.jsonl"));
    std::string line;
    while (std::getline(lines, line)) out.push_back(json::parse(line, nullptr, false));
    return out;
}

size_t CountEvents(const std::vector<json>& lines, const std::string& event, const std::string& readiness = "")
{
    size_t n = 0;
    for (const json& l : lines)
        if (l.is_object() && l.value("event", "") == event && (readiness.empty() || l.value("readiness", "") == readiness))
            ++n;
    return n;
}

size_t Count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

TEST(CliStatus, MetricsStatusAndHealthFollowAFailureAndItsRecovery)
{
    if (SystemIsWindows()) GTEST_SKIP() << "promtool and prometheus_client check the metrics on the build machine";
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    ListeningRun run(setup);
    ASSERT_GT(run.port, 0) << run.process.Out() << run.process.Err();
    ASSERT_TRUE(run.process.WaitForOutput(kReady, run.at)) << run.process.Out();
    // The first pass may end before Start returns; the engine counts as running from then on.
    size_t started = 0;
    ASSERT_TRUE(run.process.WaitForOutput("started   engine started", started)) << run.process.Out();

    httplib::Result healthz = run.Get("/healthz");
    ASSERT_TRUE(healthz);
    EXPECT_EQ(200, healthz->status);
    EXPECT_EQ("READY\n", healthz->body);
    httplib::Result metrics = run.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(200, metrics->status);
    EXPECT_EQ("text/plain; version=0.0.4; charset=utf-8", metrics->get_header_value("Content-Type"));
    Metrics m = CheckMetrics(metrics->body, dir);
    EXPECT_TRUE(m.valid) << m.problems << metrics->body;
    EXPECT_EQ(1, m["vantrel_ready{}"]);
    EXPECT_EQ(1, m["vantrel_up{}"]);
    EXPECT_EQ(1, m[Vacuum("vantrel_item_healthy")]);
    EXPECT_EQ(1, m["vantrel_configuration_state{state=\"loaded\"}"]);
    EXPECT_EQ(0, m["vantrel_configuration_state{state=\"invalid\"}"]);
    EXPECT_EQ(1, m["vantrel_load_attempts_total{}"]);

    // The vacuum item was evaluated after the fault was made, so its age is at most the time since then
    // (the engine's tick counts milliseconds).
    const auto faultMade = std::chrono::steady_clock::now();
    Fail(setup);
    ASSERT_TRUE(run.process.WaitForOutput(kFailing, run.at)) << run.process.Out();
    metrics = run.Get("/metrics");
    const double sinceFault = std::chrono::duration<double>(std::chrono::steady_clock::now() - faultMade).count();
    ASSERT_TRUE(metrics);
    m = CheckMetrics(metrics->body, dir);
    EXPECT_TRUE(m.valid) << m.problems << metrics->body;
    EXPECT_EQ(0, m["vantrel_ready{}"]);
    EXPECT_EQ(8, m["vantrel_state{}"]);
    EXPECT_EQ(1, m["vantrel_current_failure{translation_id=\"tVacuumFault\"}"]);
    EXPECT_EQ(0, m[Vacuum("vantrel_item_healthy")]);
    EXPECT_EQ(2, m[Vacuum("vantrel_item_period_seconds")]);
    EXPECT_GE(m[Vacuum("vantrel_item_seconds_since_evaluation")], 0);
    EXPECT_LE(m[Vacuum("vantrel_item_seconds_since_evaluation")], sinceFault + 0.002);
    EXPECT_EQ(1, m["vantrel_log_lines_total{}"]);
    EXPECT_EQ(1, m["vantrel_telvo_alarms_total{}"]);
    EXPECT_EQ(1, m["vantrel_fluidics_requests_total{}"]);
    EXPECT_GT(m["vantrel_pass_duration_seconds_count{}"], 0);
    EXPECT_EQ(m["vantrel_pass_duration_seconds_count{}"], m["vantrel_pass_duration_seconds_bucket{le=\"+Inf\"}"]);

    httplib::Result status = run.Get("/status");
    ASSERT_TRUE(status);
    EXPECT_EQ("application/json", status->get_header_value("Content-Type"));
    const json s = json::parse(status->body, nullptr, false);
    ASSERT_TRUE(s.is_object()) << status->body;
    EXPECT_EQ("NOT_READY", s["readiness"]);
    EXPECT_EQ("tVacuumFault", s["current_failure"]["translation_id"]);
    EXPECT_EQ(8, s["current_failure"]["led"]);
    EXPECT_EQ("Vacuum fault\nBacking pressure or analyser vacuum out of range", s["current_failure"]["english_message"]);
    EXPECT_NE("", s["current_failure"]["advice"]);
    EXPECT_EQ("loaded", s["configuration"]["state"]);
    // Every item of the configuration, each with its checks.
    const std::string configuration = ReadText(setup + "/configuration.xml");
    ASSERT_EQ(Count(configuration, "<item ") - Count(configuration, "<item enable=\"false\""), s["items"].size());
    for (const json& item : s["items"]) {
        EXPECT_TRUE(item["translation_id"].is_string());
        EXPECT_FALSE(item["checks"].empty()) << item.dump();
    }
    const json& vacuum = s["items"][0];
    EXPECT_EQ("tVacuumFault", vacuum["translation_id"]);
    EXPECT_EQ("Error", vacuum["state"]);
    EXPECT_EQ("instrument property BACKING_PRESSURE", vacuum["checks"][0]["subject"]);
    EXPECT_EQ("0.5", vacuum["checks"][0]["value"]);
    EXPECT_EQ("Error", vacuum["checks"][0]["result"]);
    EXPECT_EQ("Ok", vacuum["checks"][1]["result"]);

    Recover(setup);
    ASSERT_TRUE(run.process.WaitForOutput(kReady, run.at)) << run.process.Out();
    EXPECT_EQ("READY\n", run.Get("/healthz")->body);
    m = CheckMetrics(run.Get("/metrics")->body, dir);
    EXPECT_TRUE(m.valid) << m.problems;
    EXPECT_EQ(1, m["vantrel_ready{}"]);
    EXPECT_EQ(0, m["vantrel_state{}"]);
    EXPECT_EQ(1, m[Vacuum("vantrel_item_healthy")]);
    EXPECT_EQ(-1, m["vantrel_current_failure{translation_id=\"tVacuumFault\"}"]);  // gone

    // Bad requests get their codes.
    httplib::Client client("127.0.0.1", run.port);
    EXPECT_EQ(404, client.Get("/nothing")->status);
    httplib::Result post = client.Post("/metrics", "x", "text/plain");
    EXPECT_EQ(405, post->status);
    EXPECT_EQ("GET, HEAD", post->get_header_value("Allow"));
    EXPECT_EQ(405, client.Delete("/status")->status);
    EXPECT_EQ(200, client.Head("/metrics")->status);
    EXPECT_EQ(414, client.Get(("/" + std::string(10000, 'a')).c_str())->status);

    // A stop closes the server.
    run.process.Stop();
    EXPECT_EQ(0, run.process.Wait()) << run.process.Err();
    httplib::Client after("127.0.0.1", run.port);
    after.set_connection_timeout(2, 0);
    EXPECT_FALSE(after.Get("/healthz"));

    // The history of it all.
    ProcessResult history = RunVantrel({"history", setup});
    EXPECT_EQ(0, history.exitCode) << history.err;
    EXPECT_NE(std::string::npos, history.out.find("state                 NOT_READY  LED 8  tVacuumFault  Vacuum fault"))
        << history.out;
    EXPECT_NE(std::string::npos, history.out.find("alarm                 Telvo alarm: Vacuum fault")) << history.out;
    EXPECT_NE(std::string::npos, history.out.find("stopped               vantrel run stopped")) << history.out;
    ProcessResult lines = RunVantrel({"history", setup, "--json", "--since", "1h"});
    EXPECT_EQ(0, lines.exitCode) << lines.err;
    std::istringstream in(lines.out);
    std::string line;
    std::vector<std::string> events;
    while (std::getline(in, line)) events.push_back(json::parse(line).value("event", ""));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ("started", events.front());
    EXPECT_EQ("stopped", events.back());
    for (const char* e : {"state", "failure", "alarm", "fluidics"})
        EXPECT_NE(events.end(), std::find(events.begin(), events.end(), e)) << e;
    EXPECT_EQ("", RunVantrel({"history", setup, "--since", "2999-01-01T00:00Z"}).out);
    EXPECT_EQ(2, RunVantrel({"history", setup, "--since", "yesterday"}).exitCode);
}

TEST(CliStatus, ListenAddressesAndTheirErrors)
{
    for (const char* bad : {"http", "70000", "::1:9100", "[::1]", "host:"}) {
        ProcessResult r = RunVantrel({"run", "--listen", bad});
        EXPECT_EQ(2, r.exitCode) << bad;
        EXPECT_NE(std::string::npos, r.err.find("--listen needs")) << bad << ": " << r.err;
    }
    // A port that is taken is an error of the setup.
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    ListeningRun first(setup);
    ASSERT_GT(first.port, 0);
    ProcessResult second = RunVantrel({"run", setup, "--listen", "127.0.0.1:" + std::to_string(first.port)});
    EXPECT_EQ(3, second.exitCode);
    EXPECT_NE(std::string::npos, second.err.find("cannot listen on 127.0.0.1:")) << second.err;
    // Nor can another program take it by asking to reuse the address (which on Windows would let it bind
    // over the run's socket and receive its scrapes).
    httplib::Server other;
    other.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    });
    EXPECT_FALSE(other.bind_to_port("127.0.0.1", first.port));
    EXPECT_TRUE(httplib::Client("127.0.0.1", first.port).Get("/healthz")) << "the run still serves";
}

// What the scrapers and the passes each did is counted and ordered, never timed (the machine may be
// loaded): every scraper is answered before the failures begin and again after they ended, and the
// passes that saw each failure and recovery ran in between. How late passes are under scrapes is a
// figure for the benchmarks.
TEST(CliStatus, FiftyScrapersDelayNoPassAndLoseNoJournalLine)
{
    constexpr int kScrapers = 50, kToggles = 3;
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    ListeningRun run(setup);
    ASSERT_GT(run.port, 0) << run.process.Err();
    ASSERT_TRUE(run.process.WaitForOutput(kReady, run.at)) << run.process.Out();
    const json before = json::parse(run.Get("/status")->body);

    std::atomic<bool> stop{false};
    std::atomic<int> answers{0}, failures{0}, retries{0};
    std::mutex mutex;  // guards what follows
    std::condition_variable answered;
    std::string errors;
    std::vector<int> answersOf(kScrapers, 0);
    // Waits until every scraper has been answered after the call (a generous deadline against a hang).
    const auto everyScraperAnswered = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        const std::vector<int> seen = answersOf;
        return answered.wait_for(lock, std::chrono::seconds(120), [&] {
            for (int i = 0; i < kScrapers; ++i)
                if (answersOf[i] <= seen[i]) return false;
            return true;
        });
    };
    std::vector<std::thread> scrapers;
    for (int i = 0; i < kScrapers; ++i) {
        scrapers.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", run.port);
            client.set_read_timeout(30, 0);
            while (!stop.load()) {
                const char* path = i % 2 ? "/metrics" : "/status";
                httplib::Result r = client.Get(path);
                // A kept-alive connection the server closed as the request left is tried again once,
                // as HTTP clients (Prometheus' among them) do for a GET.
                if (!r) {
                    ++retries;
                    r = client.Get(path);
                }
                std::lock_guard<std::mutex> g(mutex);
                if (r && r->status == 200) {
                    ++answers;
                    ++answersOf[i];
                } else {
                    ++failures;
                    errors += (r ? "status " + std::to_string(r->status) : httplib::to_string(r.error())) + "; ";
                }
                answered.notify_all();
            }
        });
    }
    // Failures and recoveries while all of them scrape.
    const bool scrapingBefore = everyScraperAnswered();
    int toggles = 0;
    for (; toggles < kToggles; ++toggles) {
        Fail(setup);
        if (!run.process.WaitForOutput(kFailing, run.at)) break;
        Recover(setup);
        if (!run.process.WaitForOutput(kReady, run.at)) break;
    }
    const json during = json::parse(run.Get("/status")->body);
    const bool scrapingAfter = everyScraperAnswered();
    stop = true;
    for (std::thread& t : scrapers) t.join();
    run.process.Stop();
    ASSERT_EQ(0, run.process.Wait()) << run.process.Err();

    EXPECT_TRUE(scrapingBefore);
    EXPECT_TRUE(scrapingAfter);
    EXPECT_EQ(kToggles, toggles) << run.process.Out();
    EXPECT_EQ(0, failures.load()) << errors;
    EXPECT_LT(retries.load(), answers.load() / 100) << errors;
    // Each failure and each recovery took a pass of its own.
    EXPECT_GE(during["passes"]["count"].get<int>() - before["passes"]["count"].get<int>(), 2 * kToggles);

    // Every state the run printed is in the journal, each line whole, and each failure once.
    const std::vector<json> lines = JournalLines(setup);
    const std::string journal = ReadText(setup + "/state/journal.jsonl");
    for (const json& l : lines) EXPECT_TRUE(l.is_object());
    EXPECT_EQ(Count(run.process.Out(), " state     "), CountEvents(lines, "state")) << run.process.Out();
    EXPECT_EQ(Count(run.process.Out(), kReady), CountEvents(lines, "state", "READY"));
    EXPECT_EQ(Count(run.process.Out(), "alarm     Telvo alarm"), CountEvents(lines, "alarm"));
    EXPECT_EQ(static_cast<size_t>(toggles), CountEvents(lines, "failure")) << journal;
}

TEST(CliStatus, TheJournalSurvivesAKillWithEveryLineWhole)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    VantrelProcess run({"run", setup, "--scan-every", "0.2"});
    size_t at = 0;
    ASSERT_TRUE(run.WaitForOutput(kReady, at)) << run.Out() << run.Err();
    Fail(setup);
    ASSERT_TRUE(run.WaitForOutput(kFailing, at)) << run.Out();
    run.Kill();
    run.Wait();
    const std::string text = ReadText(setup + "/state/journal.jsonl");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ('\n', text.back());
    const std::vector<json> lines = JournalLines(setup);
    for (const json& l : lines) EXPECT_TRUE(l.is_object() && l.contains("time") && l.contains("event")) << l.dump();
    EXPECT_EQ(1u, CountEvents(lines, "state", "READY"));
    EXPECT_EQ(1u, CountEvents(lines, "failure"));
    EXPECT_EQ(1u, CountEvents(lines, "fluidics"));
    EXPECT_EQ(0u, CountEvents(lines, "stopped"));
    ProcessResult history = RunVantrel({"history", setup});
    EXPECT_EQ(0, history.exitCode) << history.err;
    EXPECT_EQ("", history.err);
}

TEST(CliStatus, RotationKeepsFiveFilesOfAMebibyteAtMost)
{
    // A journal whose current file is nearly full and that has all four rotated files already.
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    const std::string journal = setup + "/state/journal.jsonl";
    auto fill = [](const std::string& name, size_t bytes) {
        const std::string line = "{\"time\":\"2026-01-01T00:00:00.000Z\",\"event\":\"" + name + "\"}\n";
        std::string text;
        while (text.size() + line.size() <= bytes) text += line;
        return text;
    };
    WriteText(journal, fill("current", 1024 * 1024 - 10));
    for (int n = 1; n <= 4; ++n) WriteText(journal + "." + std::to_string(n), fill("old" + std::to_string(n), 1000));
    ProcessResult r = RunVantrel({"run", setup, "--duration", "1"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(setup + "/state"))
        if (e.path().filename().string().rfind("journal.jsonl", 0) == 0) {
            ++files;
            EXPECT_LE(std::filesystem::file_size(e.path()), 1024u * 1024u) << e.path();
        }
    EXPECT_EQ(5u, files);
    EXPECT_NE(std::string::npos, ReadText(journal + ".1").find("\"current\""));
    EXPECT_NE(std::string::npos, ReadText(journal + ".4").find("\"old3\""));  // old4 went
    EXPECT_NE(std::string::npos, ReadText(journal).find("\"started\""));
}

}  // namespace
}  // namespace testing
}  // namespace VTL
