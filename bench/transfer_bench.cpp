// transfer-bench: how fast the installer extracts a modpack archive and copies
// a modpack folder, next to unzip and cp -a doing the same work.
//
//   transfer-bench [--scale F] [--runs N] [--work FOLDER]
//
// Scale 1 is about 2000 configuration files of 1-64 KiB and 250 mod jars of
// 100 KiB-5 MiB, some 400 MiB in all; --scale 0.05 gives a quick run. Every
// measured run is a child process, so its time includes starting it and its
// peak RSS is its own. Before each run the page cache is flushed to disk
// (sync), so no run pays for the previous one's writes; the archive and the
// source tree stay cached, as they are right after a download or a copy.

#include "operation_error.h"
#include "tree_copy.h"
#include "zip_extract.h"

#include <QString>
#include <QTemporaryDir>

#include <zip.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double mib = 1024.0 * 1024.0;

struct Options {
    double scale = 1.0;
    int runs = 3;
    std::string work_folder = fs::temp_directory_path().string();
};

struct TreeSize {
    long files = 0;
    long long bytes = 0;
};

struct Run {
    double seconds = 0;
    long peak_rss_kib = 0;
    bool succeeded = false;
};

// ---- The modpack ---------------------------------------------------------

// Configuration files deflate well, like the real ones: short keyed lines.
std::string config_text(std::mt19937_64& random, std::size_t size) {
    static const char* const keys[] = {"enabled",  "spawnWeight", "maxGroupSize", "biomeFilter",
                                       "tickRate", "cooldown",    "lootTable",    "renderRange"};
    std::string text;
    text.reserve(size + 64);
    while (text.size() < size) {
        text += keys[random() % std::size(keys)];
        text +=
            '_' + std::to_string(random() % 100) + " = " + std::to_string(random() % 100000) + '\n';
    }
    text.resize(size);
    return text;
}

// Jars are archives already: to deflate they look like noise.
std::string jar_bytes(std::mt19937_64& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += sizeof(std::uint64_t)) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + i, &word, std::min(sizeof word, size - i));
    }
    return bytes;
}

void write_file(const fs::path& path, const std::string& contents) {
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    file.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!file.flush())
        throw std::runtime_error("cannot write " + path.string());
}

std::string config_folder(std::mt19937_64& random) {
    static const char* const folders[] = {"config",        "defaultconfigs", "kubejs/scripts",
                                          "kubejs/assets", "scripts",        "config/jei"};
    std::string folder = folders[random() % std::size(folders)];
    return folder + "/mod" + std::to_string(random() % 40);
}

TreeSize generate_modpack(const fs::path& root, double scale) {
    std::mt19937_64 random(20240601);
    TreeSize size;
    const long configs = std::lround(2000 * scale);
    std::uniform_int_distribution<std::size_t> config_size(1024, 64 * 1024);
    for (long i = 0; i < configs; ++i) {
        const std::string text = config_text(random, config_size(random));
        write_file(root / config_folder(random) / ("file" + std::to_string(i) + ".toml"), text);
        size.bytes += static_cast<long long>(text.size());
    }
    const long jars = std::max(1L, std::lround(250 * scale));
    std::uniform_real_distribution<double> log_jar_size(std::log(100.0 * 1024),
                                                        std::log(5.0 * 1024 * 1024));
    for (long i = 0; i < jars; ++i) {
        const auto bytes_wanted = static_cast<std::size_t>(std::exp(log_jar_size(random)));
        const std::string jar = jar_bytes(random, bytes_wanted);
        write_file(root / "mods" / ("mod" + std::to_string(i) + "-1.20.1.jar"), jar);
        size.bytes += static_cast<long long>(jar.size());
    }
    size.files = configs + jars;
    return size;
}

// ---- The archive ---------------------------------------------------------

struct ArchiveDeleter {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveDeleter>;

void add_to_archive(zip_t* archive, const fs::path& root, const fs::path& path) {
    const std::string name = fs::relative(path, root).generic_string();
    if (fs::is_directory(path)) {
        if (zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
            throw std::runtime_error("cannot add " + name + ": " + zip_strerror(archive));
        return;
    }
    zip_source_t* source = zip_source_file(archive, path.c_str(), 0, -1);
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(source);
        throw std::runtime_error("cannot add " + name + ": " + zip_strerror(archive));
    }
}

// Deflated at the default level, folder entries included, as common archivers do.
void build_archive(const fs::path& root, const fs::path& archive_path) {
    int error_code = 0;
    ArchiveHandle archive(zip_open(archive_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error_code));
    if (!archive)
        throw std::runtime_error("cannot create " + archive_path.string());
    std::vector<fs::path> paths(fs::recursive_directory_iterator(root), {});
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths)
        add_to_archive(archive.get(), root, path);
    if (zip_close(archive.get()) != 0)
        throw std::runtime_error("cannot write " + archive_path.string() + ": " +
                                 zip_strerror(archive.get()));
    archive.release(); // zip_close freed it
}

// ---- Measured runs -------------------------------------------------------

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Run run_child(const std::vector<std::string>& command) {
    std::vector<char*> arguments;
    for (const std::string& argument : command)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    ::sync();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("cannot start " + command.front());
    if (child == 0) {
        ::execvp(arguments.front(), arguments.data());
        std::perror(arguments.front());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child)
        throw std::runtime_error("lost the child running " + command.front());
    return {seconds_since(start), usage.ru_maxrss, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

TreeSize measure_tree(const fs::path& root) {
    TreeSize size;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            ++size.files;
            size.bytes += static_cast<long long>(entry.file_size());
        }
    }
    return size;
}

struct Tool {
    std::string label;
    std::vector<std::string> command; // writes into the destination, the last word
    bool destination_exists_first;
};

struct Result {
    std::string label;
    std::vector<Run> runs;
    bool output_matches = true;
};

Run measure_once(const Tool& tool, const fs::path& destination, const TreeSize& expected,
                 Result& result) {
    fs::remove_all(destination);
    if (tool.destination_exists_first)
        fs::create_directories(destination);
    const Run run = run_child(tool.command);
    const TreeSize written = run.succeeded ? measure_tree(destination) : TreeSize{};
    if (written.files != expected.files || written.bytes != expected.bytes)
        result.output_matches = false;
    fs::remove_all(destination);
    return run;
}

std::vector<Tool> tools(const fs::path& self, const fs::path& source, const fs::path& archive,
                        const fs::path& destination) {
    return {
        {"extract_all (libzip)",
         {self.string(), "--child-extract", archive.string(), destination.string()},
         true},
        {"unzip -o -q", {"unzip", "-o", "-q", archive.string(), "-d", destination.string()}, true},
        {"copy_tree",
         {self.string(), "--child-copy", source.string(), destination.string()},
         false},
        {"cp -a", {"cp", "-a", source.string(), destination.string()}, false},
    };
}

// ---- Report --------------------------------------------------------------

double median_seconds(std::vector<Run> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2].seconds;
}

long peak_rss_kib(const std::vector<Run>& runs) {
    long peak = 0;
    for (const Run& run : runs)
        peak = std::max(peak, run.peak_rss_kib);
    return peak;
}

bool all_succeeded(const std::vector<Run>& runs) {
    return std::all_of(runs.begin(), runs.end(), [](const Run& run) { return run.succeeded; });
}

void print_table(const std::vector<Result>& results, const TreeSize& size) {
    std::printf("\n%-22s %10s %10s %10s %14s\n", "work", "median s", "MiB/s", "files/s",
                "peak RSS MiB");
    for (const Result& result : results) {
        if (!all_succeeded(result.runs) || !result.output_matches) {
            std::printf("%-22s %s\n", result.label.c_str(),
                        all_succeeded(result.runs) ? "wrote a different tree" : "failed");
            continue;
        }
        const double seconds = median_seconds(result.runs);
        std::printf("%-22s %10.3f %10.1f %10.0f %14.1f\n", result.label.c_str(), seconds,
                    static_cast<double>(size.bytes) / mib / seconds,
                    static_cast<double>(size.files) / seconds,
                    static_cast<double>(peak_rss_kib(result.runs)) / 1024.0);
    }
}

// ---- Entry points --------------------------------------------------------

int run_installer_step(const std::string& mode, const std::string& from, const std::string& to) {
    try {
        if (mode == "--child-extract")
            zip_extract::extract_all(QString::fromStdString(from), QString::fromStdString(to));
        else
            tree_copy::copy_tree(QString::fromStdString(from), QString::fromStdString(to));
        return 0;
    } catch (const OperationError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--scale")
            options.scale = std::atof(argv[i + 1]);
        else if (name == "--runs")
            options.runs = std::max(1, std::atoi(argv[i + 1]));
        else if (name == "--work")
            options.work_folder = argv[i + 1];
        else
            throw std::runtime_error("unknown option " + name);
    }
    if (argc % 2 == 0 || options.scale <= 0)
        throw std::runtime_error("usage: transfer-bench [--scale F] [--runs N] [--work FOLDER]");
    return options;
}

int run_benchmark(const Options& options) {
    QTemporaryDir work(QString::fromStdString(options.work_folder + "/transfer-bench-XXXXXX"));
    if (!work.isValid())
        throw std::runtime_error("cannot create a work folder in " + options.work_folder);
    const fs::path root = work.path().toStdString();
    const fs::path source = root / "Pack";
    const fs::path archive = root / "Pack.zip";
    const fs::path destination = root / "out";

    auto start = std::chrono::steady_clock::now();
    const TreeSize size = generate_modpack(source, options.scale);
    std::printf("modpack: %ld files, %.1f MiB, written in %.1f s to %s\n", size.files,
                static_cast<double>(size.bytes) / mib, seconds_since(start), source.c_str());
    start = std::chrono::steady_clock::now();
    build_archive(source, archive);
    std::printf("archive: %.1f MiB (deflate), built in %.1f s\n",
                static_cast<double>(fs::file_size(archive)) / mib, seconds_since(start));

    const std::vector<Tool> measured =
        tools(fs::read_symlink("/proc/self/exe"), source, archive, destination);
    std::vector<Result> results;
    for (const Tool& tool : measured)
        results.push_back({tool.label, {}, true});
    for (int round = 0; round < options.runs; ++round) {
        for (std::size_t i = 0; i < measured.size(); ++i)
            results[i].runs.push_back(measure_once(measured[i], destination, size, results[i]));
        std::printf("round %d of %d done\n", round + 1, options.runs);
        std::fflush(stdout);
    }
    print_table(results, size);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 &&
        (std::strcmp(argv[1], "--child-extract") == 0 || std::strcmp(argv[1], "--child-copy") == 0))
        return run_installer_step(argv[1], argv[2], argv[3]);
    try {
        return run_benchmark(parse_options(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "transfer-bench: %s\n", error.what());
        return 1;
    }
}
