/*
 * Checks that install progress reaches the user one line at a time while the answer is still
 * streaming. The first tests drive WizardStreamReader directly. feed takes byte pieces of any size
 * and calls the op callback once per complete line, finish reports a missing summary, and
 * readFailed wraps a transport error. The later tests run the whole install command against a
 * loopback HTTP server whose answer the test writes itself. A Timeline records, from both threads,
 * what was sent and what was printed, so the test can show that each op is printed before the next
 * one is sent.
 */
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "cli/tenant/wizard.h"
#include "cli/tenant/wizard_stream.h"

namespace zarnik::cli::tenant {
namespace {

// Builds one op event line with status done and a trailing line feed. The title is spliced in
// unescaped, so callers pass plain words.
std::string opLineJSON(const std::string& title) {
    return R"({"type":"op","op":{"title":")" + title + R"(","status":"done"}})" "\n";
}

// ---- the line reader ----

TEST(WizardStreamReader, EachCompleteLineIsHandledWhenItArrives) {
    // The pieces end at byte 10 of the first line and byte 5 of the second, so each feed stops
    // mid-line. The callback must fire as soon as a line feed arrives, and never for a partial
    // line.
    std::vector<std::string> seen;
    WizardStreamReader reader([&](const WizardOp& op) { seen.push_back(op.title); });
    std::string one = opLineJSON("one"), two = opLineJSON("two");
    EXPECT_TRUE(reader.feed(one.substr(0, 10)));
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(reader.feed(one.substr(10) + two.substr(0, 5)));
    EXPECT_EQ(seen, std::vector<std::string>{"one"});  // before the rest of the stream exists
    EXPECT_TRUE(reader.feed(two.substr(5)));
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
    auto final = reader.finish();
    ASSERT_FALSE(final);
    EXPECT_EQ(final.error().message, "install stream ended without a summary event");
}

TEST(WizardStreamReader, LineLimit) {
    // A summary line padded to an exact length, its line feed excluded.
    auto line = [](std::size_t size) {
        // The head is 25 bytes and the tail 2, so a size of 100 yields 73 x's. The size counts
        // every byte of the line except its line feed.
        std::string head = R"({"type":"summary","pad":")";
        std::string tail = R"("})";
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    // A line one byte under kWizardLineLimit is accepted and decodes as a summary. A line of
    // exactly kWizardLineLimit bytes is refused, and the message names 1048575 as the largest
    // length allowed.
    struct Case {
        std::size_t size;
        bool ok;
    } cases[] = {{kWizardLineLimit - 1, true}, {kWizardLineLimit, false}};
    for (const Case& c : cases) {
        WizardStreamReader reader([](const WizardOp&) {});
        std::string text = "\n" + line(c.size) + "\n";
        bool fed = true;
        // Feeds 4096-byte pieces and stops at the first false. The refused case must see false
        // from feed itself, not only an error from finish.
        for (std::size_t i = 0; i < text.size() && fed; i += 4096) fed = reader.feed(text.substr(i, 4096));
        auto final = reader.finish();
        EXPECT_EQ(final.has_value(), c.ok) << c.size;
        if (!c.ok) {
            EXPECT_FALSE(fed);
            EXPECT_EQ(final.error().message, "install stream: line 2 longer than 1048575 bytes");
        }
    }
}

TEST(WizardStreamReader, ReadFailureAfterOps) {
    std::vector<std::string> seen;
    WizardStreamReader reader([&](const WizardOp& op) { seen.push_back(op.title); });
    // The op line is complete but the summary line is cut. readFailed must report the transport's
    // message with the stream prefix and must not decode the partial line.
    reader.feed(opLineJSON("one") + R"({"type":"su)");
    EXPECT_EQ(reader.readFailed(Error("request timed out after 1s")).message,
              "install stream: request timed out after 1s");
    EXPECT_EQ(seen, std::vector<std::string>{"one"});
}

// ---- the whole command against a server whose timeline the test controls ----

// What the server sent and what the command printed, in the order they happened.
struct Timeline {
    std::mutex mu;
    std::condition_variable changed;
    std::vector<std::string> events;
    int printed = 0;

    // Appends under the lock and wakes every waiter, so a blocked server thread rechecks printed
    // after each line the command prints.
    void add(std::string e, bool isPrint) {
        std::lock_guard lock(mu);
        events.push_back(std::move(e));
        if (isPrint) ++printed;
        changed.notify_all();
    }
    // Waits until the command has printed `n` lines; gives up after a long bound so that a
    // command that prints late makes the order wrong instead of hanging the test.
    void awaitPrinted(int n) {
        std::unique_lock lock(mu);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return printed >= n; });
    }
};

// An output stream that logs each completed line on the timeline.
class LineLog : public std::streambuf {
public:
    explicit LineLog(Timeline& t) : timeline_(t) {}

protected:
    // A streambuf built without a put area sends every character here, so no buffering can delay a
    // print. Bytes of multi-byte characters reassemble in line_, and a last line with no line feed
    // is never logged.
    int overflow(int c) override {
        if (c == traits_type::eof()) return 0;
        if (c == '\n') {
            timeline_.add("printed " + line_, true);
            line_.clear();
        } else {
            line_ += static_cast<char>(c);
        }
        return c;
    }

private:
    Timeline& timeline_;
    std::string line_;
};

// A wizard API whose install answer is written by `produce`; false from it drops the
// connection mid-answer.
class InstallServer {
public:
    using Produce = std::function<bool(httplib::DataSink&)>;
    explicit InstallServer(Produce produce) {
        server_.Post("/cms/wizards/install", [produce](const httplib::Request&, httplib::Response& res) {
            // The provider calls produce once and then closes the chunked answer. Returning false
            // from the provider makes the library abort the connection, which is how produce cuts
            // the answer short.
            res.set_chunked_content_provider("application/x-ndjson", [produce](std::size_t, httplib::DataSink& sink) {
                if (!produce(sink)) return false;
                sink.done();
                return true;
            });
        });
        // Binds an ephemeral loopback port, then serves on its own thread. The wait below keeps a
        // request made right after construction from arriving before the server is running.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop must come before join, or join would wait forever on the listening thread.
    ~InstallServer() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/cms/graphql"; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

struct InstallRun {
    int status;
    std::string err;
};

InstallRun install(const std::string& url, std::ostream& out) {
    std::istringstream in;
    std::ostringstream err;
    // The input is empty and every callback returns a fixed empty or zero result, so the run
    // depends only on the server's answer.
    Context ctx{in, out, err, [](std::string_view) { return std::optional<std::string>(); }, false,
                [](std::chrono::milliseconds) {}, [] { return std::chrono::system_clock::time_point(); },
                /*utcOffset=*/{}};
    std::vector<std::string> args{"install", "w", "--flow", "f", "--skip-media", "--url", url, "--key", "vmr_k"};
    int status = cli::runCommand(ctx, kWizardCommand, args);
    return {status, err.str()};
}

TEST(WizardInstallStream, EachOpIsPrintedBeforeTheServerSendsTheNext) {
    Timeline timeline;
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"op one", opLineJSON("one")},
        {"op two", opLineJSON("two")},
        {"summary", R"({"type":"summary","summary":{"done":2}})" "\n"},
    };
    // Runs on the server thread. After writing each line except the last, it blocks until the
    // command has printed that many lines. A client that held its prints until more data came
    // would leave them after the next sent event, and the 10 s bound turns that into a failed
    // order check instead of a hang.
    InstallServer server([&](httplib::DataSink& sink) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            timeline.add("sent " + lines[i].first, false);
            if (!sink.write(lines[i].second.data(), lines[i].second.size())) return false;
            // The summary is printed only once the answer has ended.
            if (i + 1 < lines.size()) timeline.awaitPrinted(static_cast<int>(i) + 1);
        }
        return true;
    });
    LineLog log(timeline);
    std::ostream out(&log);
    InstallRun r = install(server.url(), out);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(timeline.events, (std::vector<std::string>{
                                   "sent op one",
                                   "printed ✓ one",
                                   "sent op two",
                                   "printed ✓ two",
                                   "sent summary",
                                   "printed installed: done=2 skipped=0 warned=0 conflict=0 failed=0 planned=0",
                               }));
}

TEST(WizardInstallStream, ConnectionCutMidLine) {
    InstallServer server([](httplib::DataSink& sink) {
        std::string data = opLineJSON("one") + R"({"type":"summary","summ)";
        sink.write(data.data(), data.size());
        return false;
    });
    std::ostringstream out;
    InstallRun r = install(server.url(), out);
    // The run exits with 1, the op is printed, and the error comes from the transport. Contrast
    // the clean end mid-line in the answer table, where the cut line is decoded as a line and
    // fails.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(out.str(), "✓ one\n");
    // The transport's own failure, not a decoding failure of the cut line.
    EXPECT_TRUE(r.err.starts_with("✗ install stream: ")) << r.err;
    EXPECT_NE(r.err.find("connection closed"), std::string::npos) << r.err;
}

TEST(WizardInstallStream, NothingBeyondTheCapIsRead) {
    // One op, then 64 MiB of blank lines, then a summary that lies past the cap.
    InstallServer server([](httplib::DataSink& sink) {
        std::string op = opLineJSON("one");
        if (!sink.write(op.data(), op.size())) return false;
        // Each piece is 65535 spaces plus a line feed, far under the line limit. Only the reader's
        // total cap can stop the reading, and lines holding only whitespace are skipped rather
        // than decoded.
        const std::string blanks(64 * 1024 - 1, ' ');
        const std::string piece = blanks + "\n";
        // 1024 pieces of 64 KiB make 64 MiB.
        for (int i = 0; i < 1024; ++i)
            if (!sink.write(piece.data(), piece.size())) return true;  // the client stopped reading
        std::string summary = R"({"type":"summary"})" "\n";
        sink.write(summary.data(), summary.size());
        return true;
    });
    std::ostringstream out;
    InstallRun r = install(server.url(), out);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(out.str(), "✓ one\n");
    // The client stopped at its cap and finished without seeing the summary, so the error is the
    // missing summary rather than a transport failure.
    EXPECT_EQ(r.err, "✗ install stream ended without a summary event\n");
}

}  // namespace
}  // namespace zarnik::cli::tenant
