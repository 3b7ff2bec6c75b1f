#pragma once

#include "platform/base/byte_progress.h"
#include "platform/base/result.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

// Writes a ZIP archive from files, bytes and the entries of another archive,
// whose compressed data is copied as it is. The archive is written beside its
// target and renamed into place by finish(): until then nothing stands under
// the target's name, and the temporary file goes on every way out. ZIP64
// records are written where sizes, offsets or the count need them. Every name
// is marked UTF-8. An entry's large data is copied by the system itself where
// it can, and padded to lie as it lay in its source, which the system copies
// fastest.
namespace platform::zip {

class Archive;
class ArchiveContents;
struct Entry;

enum class Compression { store, deflate };

class ZipWriter {
public:
    // target_path is a Windows path text; `progress` follows the bytes read
    // from the sources (see bytes_read_for), out of total_bytes.
    ZipWriter(const QString& target_path, const base::ByteProgress& progress, qint64 total_bytes);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // The steps go in this order, each only after the previous ones
    // succeeded. `name` is a relative path with '/' between plain
    // components: no "." or "..", no '\\' or ':', nothing empty.
    base::Result<void> create();
    base::Result<void> add_bytes(const QString& name, QByteArrayView bytes,
                                 Compression compression);
    // file_path is a Windows path text; its bytes count towards the progress.
    base::Result<void> add_file(const QString& name, const QString& file_path,
                                Compression compression);
    // The item's compressed data is copied as it is when stored or deflated,
    // with its CRC and sizes; another method is read and deflated again.
    base::Result<void> add_item(const QString& name, const ArchiveContents& source,
                                std::size_t item);
    base::Result<void> finish();

    // What add_item counts towards the progress for that item.
    static qint64 bytes_read_for(const ArchiveContents& source, std::size_t item);

private:
    struct CentralRecord;
    class Output;
    using PieceSink = std::function<base::Result<void>(std::string_view piece)>;
    // Passes an entry's bytes to the sink, piece by piece.
    using PieceSource = std::function<base::Result<void>(const PieceSink& sink)>;

    base::Result<void> require_usable_name(const QString& name) const;
    base::Result<void> write_failure(const base::Result<void, base::SystemProblem>& written) const;
    base::Result<void> add_streamed(const QString& name, Compression compression,
                                    std::uint64_t expected_size, const PieceSource& pieces);
    base::Result<void> complete_local_header(const CentralRecord& record);
    base::Result<void> copy_compressed(const QString& name, const ArchiveContents& source,
                                       std::size_t entry);
    base::Result<std::uint64_t> copy_within_system(const Archive& archive, std::uint64_t from,
                                                   std::uint64_t size);
    base::Result<void> copy_through_buffer(const Archive& archive, const Entry& entry,
                                           std::uint64_t from, std::uint64_t size);
    base::Result<void> write_central_directory();

    QString target_path_;
    std::unique_ptr<Output> output_;
    std::vector<CentralRecord> records_;
    base::SharedByteCount read_;
    std::uint32_t dos_time_ = 0;
};

} // namespace platform::zip
