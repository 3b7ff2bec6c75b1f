// write-floor: what writing a pack's files costs this machine and nothing
// else, for bench/run.sh to set beside every extraction. It writes the files
// and folders a manifest lists, with their modes and times, from memory: no
// archive is read, nothing inflated, no CRC computed. Its time is the floor
// below which no extractor can go.
//
//   write-floor [--read ARCHIVE] MANIFEST DEST     DEST must exist
//
// With --read, each file's bytes are first read from ARCHIVE into a buffer
// of the thread's, from where the previous file's stopped (from its start
// again at its end): what an extractor cannot avoid, since the bytes it
// writes come from the archive. Nothing is checked or inflated still.
//
// MANIFEST has one line per folder or file, each folder before what it holds:
// "d" or "f", the mode in octal, the modification time in nanoseconds since
// 1970, the size in bytes and the path under DEST, separated by tabs.
//
// Folders are made first, in order; the files are then written on as many
// threads as the process may run on (taskset decides), largest first, each
// created, written, given its time and closed; the folders' times last, as
// tar and bsdtar set them.

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct Item {
    bool folder = false;
    mode_t mode = 0;
    long long modified_ns = 0;
    std::size_t size = 0;
    std::string path; // under DEST
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "write-floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

std::vector<Item> read_manifest(const char* manifest, const std::string& destination) {
    std::ifstream input(manifest);
    if (!input)
        fail(std::string("cannot read ") + manifest);
    std::vector<Item> items;
    for (std::string line; std::getline(input, line);) {
        std::istringstream fields(line);
        std::string kind, mode;
        Item item;
        fields >> kind >> mode >> item.modified_ns >> item.size;
        fields.get(); // the tab before the path
        std::getline(fields, item.path);
        item.folder = kind == "d";
        item.mode = static_cast<mode_t>(std::stoul(mode, nullptr, 8));
        item.path = destination + '/' + item.path;
        items.push_back(std::move(item));
    }
    return items;
}

void set_time(int descriptor, const char* path, const Item& item) {
    const timespec time{static_cast<time_t>(item.modified_ns / 1000000000),
                        static_cast<long>(item.modified_ns % 1000000000)};
    const timespec times[2] = {time, time};
    if ((path == nullptr ? futimens(descriptor, times)
                         : utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW)) != 0)
        fail("cannot set the time of " + item.path);
}

constexpr std::size_t buffer_size = 1 << 20;

// Any bytes will do: the disk does not care what it is given.
const std::vector<char> bytes_to_write(buffer_size, 'x');

// Where the files' bytes come from with --read: each file claims the next
// stretch of the archive, so that the threads read different bytes, forward.
class ArchiveBytes {
public:
    explicit ArchiveBytes(const char* path) : descriptor_(open(path, O_RDONLY | O_CLOEXEC)) {
        struct stat status {};
        if (descriptor_ < 0 || fstat(descriptor_, &status) != 0 || status.st_size <= 0)
            fail(std::string("cannot read ") + path);
        size_ = static_cast<std::size_t>(status.st_size);
    }

    // Where the next file of `size` bytes starts reading.
    std::size_t take(std::size_t size) { return next_.fetch_add(size) % size_; }

    // Up to `size` bytes at `offset` into `buffer`, fewer at the archive's end.
    std::size_t read(std::size_t offset, char* buffer, std::size_t size) const {
        const ssize_t count =
            pread(descriptor_, buffer, std::min(size, size_ - offset), static_cast<off_t>(offset));
        if (count <= 0)
            fail("cannot read the archive");
        return static_cast<std::size_t>(count);
    }

    std::size_t size() const { return size_; }

private:
    int descriptor_;
    std::size_t size_ = 0;
    std::atomic<std::size_t> next_{0};
};

ArchiveBytes* archive = nullptr;

// The next piece of a file: from the archive with --read, from memory without.
std::pair<const char*, std::size_t> next_piece(std::size_t& archive_at, std::size_t left) {
    if (archive == nullptr)
        return {bytes_to_write.data(), std::min(left, bytes_to_write.size())};
    thread_local std::vector<char> buffer(buffer_size);
    const std::size_t count = archive->read(archive_at, buffer.data(), std::min(left, buffer_size));
    archive_at = (archive_at + count) % archive->size();
    return {buffer.data(), count};
}

void write_all(int descriptor, const char* bytes, std::size_t count, const Item& item) {
    while (count > 0) {
        const ssize_t written = write(descriptor, bytes, count);
        if (written <= 0)
            fail("cannot write " + item.path);
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
}

void write_file(const Item& item) {
    const int descriptor =
        open(item.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, item.mode);
    if (descriptor < 0)
        fail("cannot create " + item.path);
    std::size_t archive_at = archive != nullptr ? archive->take(item.size) : 0;
    for (std::size_t left = item.size; left > 0;) {
        const auto [bytes, count] = next_piece(archive_at, left);
        write_all(descriptor, bytes, count, item);
        left -= count;
    }
    set_time(descriptor, nullptr, item);
    if (close(descriptor) != 0)
        fail("cannot close " + item.path);
}

unsigned allowed_cores() {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) != 0)
        return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&cores)));
}

} // namespace

int main(int argc, char* argv[]) {
    std::optional<ArchiveBytes> archive_bytes;
    if (argc == 5 && std::strcmp(argv[1], "--read") == 0) {
        archive = &archive_bytes.emplace(argv[2]);
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        std::fputs("usage: write-floor [--read ARCHIVE] MANIFEST DEST\n", stderr);
        return 2;
    }
    const std::vector<Item> items = read_manifest(argv[1], argv[2]);
    std::vector<const Item*> files;
    for (const Item& item : items) {
        if (!item.folder)
            files.push_back(&item);
        else if (mkdir(item.path.c_str(), item.mode) != 0)
            fail("cannot create the folder " + item.path);
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const Item* left, const Item* right) { return left->size > right->size; });
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t file = next++; file < files.size(); file = next++)
            write_file(*files[file]);
    };
    std::vector<std::thread> helpers;
    for (unsigned helper = 1; helper < allowed_cores(); ++helper)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
    for (auto item = items.rbegin(); item != items.rend(); ++item)
        if (item->folder)
            set_time(-1, item->path.c_str(), *item);
    return 0;
}
