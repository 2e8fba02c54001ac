// Every command that writes a file, run as the real program on a full disk (the file size limit
// stands in for it) and onto targets that are not regular files: the old file stays as it was,
// nothing is left beside it, the failure is reported with the system's reason and exit 1.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/cli/cli_test_support.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int code = -1;  // exit code; -1 when the tool was killed by a signal
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs corvane-cli with files limited to `limit` bytes (0: no limit). The tool's own handling of
// the limit is under test, so SIGXFSZ keeps its default action here. Its output comes through
// pipes, which the limit does not cut short.
ToolRun runTool(const std::vector<std::string>& args, rlim_t limit) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::signal(SIGXFSZ, SIG_DFL);
        ::unsetenv("XDG_RUNTIME_DIR");  // as in CI: Qt's note about it must not reach the user
        if (limit > 0) {
            struct rlimit r {};
            ::getrlimit(RLIMIT_FSIZE, &r);
            r.rlim_cur = limit;
            ::setrlimit(RLIMIT_FSIZE, &r);
        }
        std::vector<char*> argv{const_cast<char*>(CORVANE_CLI_BINARY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(CORVANE_CLI_BINARY, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ToolRun r;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

class Writers : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("corvane-writers-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_ / "in");
        out_ = dir_ / "out";
        fs::create_directories(out_);
        std::ofstream(dir_ / "in/style.json")
            << R"({"version":8,"sources":{},"layers":[{"id":"land","type":"background","paint":{"background-color":"#ffffff"}}]})";
        fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "tests/board/fixtures/version1-sample.darv", dir_ / "in/board.darv");
        const auto link = corvane::cli::testing::runCommand({"link", "encode", (dir_ / "in/board.darv").string()});
        ASSERT_EQ(link.code, 0) << link.err;
        link_ = link.out.substr(0, link.out.size() - 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Each writer with {} standing for its output file.
    std::vector<std::vector<std::string>> writers(const std::string& name) const {
        const std::string in = (dir_ / "in").string();
        auto with = [&](std::vector<std::string> args, const std::string& ext) {
            for (auto& a : args)
                if (a == "{}") a = (out_ / (name + ext)).string();
            return args;
        };
        return {
            with({"convert", in + "/board.darv", "{}"}, ".darv"),
            with({"link", "decode", link_, "{}"}, ".darv"),
            with({"symbol", "render", "10031000141211020000", "{}"}, ".svg"),
            with({"symbol", "render", "10031000141211020000", "{}"}, ".png"),
            with({"graphic", "phase-line", "--points", "-1.8,51;-1.7,51.01", "--name", "PL A", "--out", "{}"}, ".svg"),
            with({"graphic", "phase-line", "--points", "-1.8,51;-1.7,51.01", "--out", "{}"}, ".png"),
            with({"render", in + "/style.json", "{}", "--centre", "0,0", "--zoom", "2", "--size", "16x16"}, ".png"),
            with({"training-area", "--style", "{}"}, ".json"),
            with({"training-area", "--geojson", "{}"}, ".geojson"),
            with({"training-area", "--picture", "{}"}, ".svg"),
            with({"training-area", "--preview", "{}"}, ".svg"),
        };
    }
    static std::string target(const std::vector<std::string>& args, const std::string& name) {
        for (const auto& a : args)
            if (fs::path(a).stem() == name) return a;
        return {};
    }

    fs::path dir_, out_;
    std::string link_;
};

}  // namespace

TEST_F(Writers, AFullDiskLeavesTheOldFileAndSaysWhy) {
    for (const auto& args : writers("plan")) {
        const fs::path path = target(args, "plan");
        const std::string label = args[0] + " " + args[1] + " " + path.extension().string();
        { std::ofstream(path) << "old"; }
        fs::permissions(path, fs::perms(0600));
        // Files may grow to 16 bytes: every output is larger.
        const ToolRun full = runTool(args, 16);
        EXPECT_EQ(full.code, 1) << label << "\n" << full.err;
        EXPECT_EQ(full.err, "Couldn\u2019t write " + path.string() + ": File too large\n") << label;
        EXPECT_EQ(slurp(path), "old") << label;
        EXPECT_EQ(entries(out_), std::vector<std::string>{path.filename().string()}) << label;

        const ToolRun done = runTool(args, 0);
        EXPECT_EQ(done.code, 0) << label << "\n" << done.err;
        EXPECT_GT(slurp(path).size(), 16u) << label;
        EXPECT_EQ(modeOf(path), mode_t(0600)) << label << ": the file keeps its permission bits";
        EXPECT_EQ(done.err, "") << label << ": nothing but the program's own words on stderr";
        fs::remove(path);
    }
}

TEST_F(Writers, TargetsThatAreNotRegularFilesAreRefused) {
    for (const auto& args : writers("pipe")) {
        const fs::path path = target(args, "pipe");
        const std::string label = args[0] + " " + args[1] + " " + path.extension().string();
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        const ToolRun r = runTool(args, 0);
        EXPECT_EQ(r.code, 1) << label;
        EXPECT_EQ(r.err, "Couldn\u2019t write " + path.string() + ": Not a regular file\n") << label;
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(path))) << label;
        EXPECT_EQ(entries(out_), std::vector<std::string>{path.filename().string()}) << label;
        fs::remove(path);
    }
    // A link is written through to its file and stays a link.
    const fs::path real = out_ / "real.darv", link = out_ / "link.darv";
    std::ofstream(real) << "old";
    fs::create_symlink(real, link);
    EXPECT_EQ(runTool({"convert", (dir_ / "in/board.darv").string(), link.string()}, 0).code, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(slurp(real).substr(0, 1), "{");
}
