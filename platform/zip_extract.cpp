#include "zip_extract.h"

#include "operation_error.h"
#include "replacing_file.h"
#include "win_path.h"

#include <QFileInfo>
#include <QStringList>

#include <zip.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace {

// The rules of Windows file names apply where Windows would otherwise refuse
// or reinterpret them; on other systems those characters are ordinary.
#ifdef Q_OS_WIN
constexpr bool windows_file_names = true;
#else
constexpr bool windows_file_names = false;
#endif

// Mod jars run to several MiB: large reads keep the count of library and
// system calls per entry low.
constexpr std::size_t read_buffer_size = 1 << 20;

struct ArchiveDeleter {
    // Opened read-only, so there is nothing to write back: discard, never close.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveDeleter>;

struct EntryFileDeleter {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryFileHandle = std::unique_ptr<zip_file_t, EntryFileDeleter>;

// Windows refuses these characters in names and silently drops trailing dots
// and blanks, which would make "x." and "x" the same file, or ". ." the parent.
QString apply_windows_rules(QString component) {
    for (QChar& c : component)
        if (QStringView(u":<>|\"?*").contains(c))
            c = u'_';
    while (!component.isEmpty() && (component.back() == u'.' || component.back() == u' '))
        component.chop(1);
    return component;
}

bool is_kept_component(const QString& component) {
    return !component.isEmpty() && component != u"." && component != u"..";
}

std::filesystem::path filesystem_path(const QString& path) {
    return std::filesystem::path(win_path::to_native(path).toStdU16String());
}

QString quoted(const QString& text) {
    return u'"' + text + u'"';
}

// Paths appear in messages as the file system knows them.
QString shown(const QString& path) {
    return quoted(win_path::to_native(path));
}

QString system_reason(const std::error_code& error) {
    return QString::fromStdString(error.message());
}

QString libzip_reason(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString reason = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return reason;
}

struct Entry {
    zip_uint64_t index = 0;
    QString name; // as stored, for messages
    zip_uint64_t size = 0;
    zip_uint16_t compression_method = ZIP_CM_STORE;
    zip_uint16_t encryption_method = ZIP_EM_NONE;

    // ZIP marks folders by a trailing separator; some Windows tools write '\'.
    bool is_folder() const { return !name.isEmpty() && win_path::is_separator(name.back()); }
};

class Extraction {
public:
    Extraction(const QString& archive_path, const QString& destination)
        : archive_path_(archive_path), destination_(destination), buffer_(read_buffer_size) {
        require_destination_folder();
        require_non_empty_archive();
        archive_ = open_archive();
    }

    void extract_every_entry() {
        const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
        for (zip_int64_t index = 0; index < count; ++index)
            extract(read_entry(static_cast<zip_uint64_t>(index)));
    }

private:
    ArchiveHandle open_archive() const {
        // No ZIP_CHECKCONS: the libzip of Debian 12 (1.7.3) then refuses archives
        // with two entries of the same name, whose later copy must win, archives
        // written by macOS Archive Utility (sizes in a local header that also
        // announces a data descriptor) and archives followed by stray bytes.
        // Every entry's CRC and size are still checked as it is read.
        int error_code = 0;
        // libzip takes UTF-8 names on Windows, and Qt uses UTF-8 file names on Linux.
        zip_t* archive = zip_open(win_path::to_native(archive_path_).toUtf8().constData(),
                                  ZIP_RDONLY, &error_code);
        if (archive == nullptr)
            throw OperationError(QStringLiteral("Cannot open the archive %1: %2.")
                                     .arg(shown(archive_path_), libzip_reason(error_code)));
        return ArchiveHandle(archive);
    }

    void require_destination_folder() const {
        std::error_code error;
        if (!std::filesystem::is_directory(filesystem_path(destination_), error))
            throw OperationError(QStringLiteral("Cannot extract the archive %1: the destination "
                                                "folder %2 does not exist.")
                                     .arg(shown(archive_path_), shown(destination_)));
    }

    // libzip reads an empty file as an archive without entries, but a download
    // cut off before its first byte must not pass for an empty modpack.
    void require_non_empty_archive() const {
        const QFileInfo info(win_path::to_native(archive_path_));
        if (info.isFile() && info.size() == 0)
            throw OperationError(QStringLiteral("Cannot open the archive %1: the file is empty.")
                                     .arg(shown(archive_path_)));
    }

    Entry read_entry(zip_uint64_t index) const {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive_.get(), index, 0, &stat) != 0)
            throw OperationError(
                QStringLiteral("Cannot read entry %1 of the archive %2: %3.")
                    .arg(index)
                    .arg(shown(archive_path_), QString::fromUtf8(zip_strerror(archive_.get()))));
        constexpr zip_uint64_t needed =
            ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
        if ((stat.valid & needed) != needed)
            throw OperationError(
                QStringLiteral("Cannot read entry %1 of the archive %2: its record is incomplete.")
                    .arg(index)
                    .arg(shown(archive_path_)));
        // libzip hands names out as UTF-8, converted from CP437 where needed.
        return Entry{index, QString::fromUtf8(stat.name), stat.size, stat.comp_method,
                     stat.encryption_method};
    }

    QString describe(const Entry& entry) const {
        return QStringLiteral("the entry %1 of the archive %2")
            .arg(quoted(entry.name), shown(archive_path_));
    }

    // The name is cleaned here, where the entry is written, so that no other
    // path than the cleaned one ever reaches the file system.
    void extract(const Entry& entry) {
        const QString relative_path = zip_extract::clean_entry_name(entry.name, windows_file_names);
        if (entry.is_folder())
            create_folders(relative_path.split(u'\\', Qt::SkipEmptyParts), entry);
        else
            extract_file(entry, relative_path);
    }

    void extract_file(const Entry& entry, const QString& relative_path) {
        if (relative_path.isEmpty())
            throw OperationError(
                QStringLiteral("Cannot extract %1: no usable file name is left once the "
                               "drive, separators and \".\" or \"..\" parts are removed.")
                    .arg(describe(entry)));
        require_readable(entry);
        QStringList folders = relative_path.split(u'\\');
        folders.removeLast();
        create_folders(folders, entry);
        const QString target = win_path::join(destination_, relative_path);
        require_no_folder_at(target, entry);
        write_contents(entry, target);
    }

    void require_readable(const Entry& entry) const {
        if (entry.encryption_method != ZIP_EM_NONE)
            throw OperationError(
                QStringLiteral("Cannot extract %1: it is encrypted, and encrypted entries are "
                               "not supported.")
                    .arg(describe(entry)));
        // The second argument 0 asks about decompression.
        if (zip_compression_method_supported(entry.compression_method, 0) == 0)
            throw OperationError(
                QStringLiteral("Cannot extract %1: it uses compression method %2, which is not "
                               "supported.")
                    .arg(describe(entry))
                    .arg(entry.compression_method));
    }

    // Folders are made one level at a time so that a file standing where a
    // folder belongs is named in the reason.
    void create_folders(const QStringList& components, const Entry& entry) const {
        QString folder = destination_;
        for (const QString& component : components) {
            folder = win_path::join(folder, component);
            create_folder(folder, entry);
        }
    }

    void create_folder(const QString& folder, const Entry& entry) const {
        const std::filesystem::path path = filesystem_path(folder);
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(path, error);
        if (std::filesystem::is_directory(status))
            return;
        if (std::filesystem::exists(status))
            throw OperationError(
                QStringLiteral("Cannot create the folder %1 for %2: a file of that name is in "
                               "the way.")
                    .arg(shown(folder), describe(entry)));
        if (!std::filesystem::create_directory(path, error) && error)
            throw OperationError(QStringLiteral("Cannot create the folder %1 for %2: %3.")
                                     .arg(shown(folder), describe(entry), system_reason(error)));
    }

    void require_no_folder_at(const QString& target, const Entry& entry) const {
        std::error_code error;
        if (std::filesystem::is_directory(filesystem_path(target), error))
            throw OperationError(QStringLiteral("Cannot extract %1: %2 is a folder.")
                                     .arg(describe(entry), shown(target)));
    }

    // Every entry becomes a regular file holding its stored bytes. A symbolic
    // link entry therefore becomes a file holding the link text, so no link
    // from an archive can lead a later entry outside the destination. The
    // stored times are not applied: the file carries the time of extraction.
    void write_contents(const Entry& entry, const QString& target) {
        const EntryFileHandle file(open_entry(entry));
        ReplacingFile output(win_path::to_native(target));
        require_step(output.create(),
                     QStringLiteral("Cannot create a temporary file beside %1 for %2: %3."), target,
                     entry);
        copy_entry_bytes(entry, *file, output, target);
        require_step(output.finish_writing(),
                     QStringLiteral("Cannot finish writing %1 for %2: %3."), target, entry);
        require_step(output.replace_target(),
                     QStringLiteral("Cannot move the new %1 into place for %2: %3."), target,
                     entry);
    }

    void copy_entry_bytes(const Entry& entry, zip_file_t& file, ReplacingFile& output,
                          const QString& target) {
        zip_uint64_t copied = 0;
        for (;;) {
            const zip_int64_t count = zip_fread(&file, buffer_.data(), buffer_.size());
            if (count < 0)
                throw OperationError(
                    QStringLiteral("Cannot read %1: %2.")
                        .arg(describe(entry), QString::fromUtf8(zip_file_strerror(&file))));
            if (count == 0)
                break;
            require_step(output.write(buffer_.data(), count),
                         QStringLiteral("Cannot write %1 for %2: %3."), target, entry);
            copied += static_cast<zip_uint64_t>(count);
        }
        // libzip checks the CRC of deflated data but not its length.
        if (copied != entry.size)
            throw OperationError(
                QStringLiteral("Cannot read %1: it holds %2 bytes where the archive records %3.")
                    .arg(describe(entry))
                    .arg(copied)
                    .arg(entry.size));
    }

    // message takes the target, the entry and the problem, in that order.
    void require_step(const QString& problem, const QString& message, const QString& target,
                      const Entry& entry) const {
        if (!problem.isEmpty())
            throw OperationError(message.arg(shown(target), describe(entry), problem));
    }

    zip_file_t* open_entry(const Entry& entry) const {
        zip_file_t* file = zip_fopen_index(archive_.get(), entry.index, 0);
        if (file == nullptr)
            throw OperationError(
                QStringLiteral("Cannot open %1 for reading: %2.")
                    .arg(describe(entry), QString::fromUtf8(zip_strerror(archive_.get()))));
        return file;
    }

    QString archive_path_;
    QString destination_;
    ArchiveHandle archive_;
    std::vector<char> buffer_;
};

} // namespace

namespace zip_extract {

QString clean_entry_name(const QString& entry_name, bool windows_rules) {
    QStringList kept;
    const QString relative = entry_name.mid(win_path::root_prefix_length(entry_name));
    for (QString component : win_path::split_components(relative)) {
        if (windows_rules)
            component = apply_windows_rules(component);
        if (is_kept_component(component))
            kept.append(component);
    }
    return kept.join(u'\\');
}

// The archive is closed as soon as the extraction object goes, on success and
// on failure alike.
void extract_all(const QString& archive_path, const QString& destination) {
    Extraction(archive_path, destination).extract_every_entry();
}

} // namespace zip_extract
