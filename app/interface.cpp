#include "app/interface.h"

#include "app/dropped_source.h"
#include "app/extra_shared_row.h"
#include "app/failure_texts.h"
#include "app/file_pickers.h"
#include "app/pack_line.h"
#include "drive_links/google_drive_manager.h"
#include "launchers/folder_finder.h"
#include "packs/pack_info.h"
#include "platform/base/console.h"
#include "platform/base/operation_error.h"
#include "platform/base/stop_signal.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <exception>
#include <optional>
#include <utility>

using namespace platform;

namespace {

const QString window_title = QStringLiteral("Venthorn - Quillmere");
const QString placeholder_caption =
    QStringLiteral("Cliquez pour choisir une option d'installation du modpack");
const QString curseforge_entry = QStringLiteral("- CurseForge");
const QString modrinth_entry = QStringLiteral("- Modrinth");

const QString kind_google_drive = QStringLiteral("google drive");
const QString kind_folder = QStringLiteral("folder");
const QString kind_zip = QStringLiteral("zip");

const QString invalid_link_text =
    QStringLiteral("❌ URL d'accès Google Drive invalide, le .zip est introuvable");
const QString folder_cancelled_text =
    QStringLiteral("❌ Chemin d'accès invalide, le dossier est introuvable");
const QString zip_cancelled_text =
    QStringLiteral("❌ Chemin d'accès invalide, le .zip est introuvable");

const QString progress_title = QStringLiteral("Tranfère du modpack");
const QString launching_text = QStringLiteral("Lancement...");
const QString failure_text = QStringLiteral("Échec de l'installation : ");
const QString cancelled_text = QStringLiteral("Installation annulée.");
const QString cancelling_text = QStringLiteral("Annulation...");

template <typename Widget, typename... Arguments>
Widget* make_named(const char* name, Arguments&&... arguments) {
    auto* widget = new Widget(std::forward<Arguments>(arguments)...);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Each widget sits in a cell of its own with these margins, so that the
// paddings of neighbours add up instead of overlapping, as "padx/pady" do.
QBoxLayout* padded(QWidget* widget, int padding_x, int padding_top, int padding_bottom,
                   Qt::Alignment alignment = {}) {
    auto* cell = new QVBoxLayout;
    cell->setContentsMargins(padding_x, padding_top, padding_x, padding_bottom);
    cell->addWidget(widget, 0, alignment);
    return cell;
}

// Paths, file names and reasons come from outside the program: a name such as
// "<b>Big</b> Pack.zip" must read as it is, not as markup.
QLabel* make_literal_label(const char* name, const QString& text) {
    auto* label = make_named<QLabel>(name, text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

template <typename Layout> Layout* tight_layout(QWidget* owner) {
    auto* layout = new Layout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QFrame* make_separator(const char* name) {
    auto* separator = make_named<QFrame>(name);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    return separator;
}

// A window manager hands the keyboard back to the main window when a picker
// closes; without one (a bare X session) it would stay nowhere.
QString with_focus_given_back(QWidget* window, const QString& picked) {
    window->activateWindow();
    return picked;
}

void show_wrapped(QLabel* label, const QString& text) {
    // Spread across its parent, so that the lines are measured at the width they get.
    label->parentWidget()->layout()->setAlignment(label, {});
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setText(text);
}

// Smaller than the step's message, which stays what the eye finds first.
void make_secondary(QLabel* label) {
    QFont font = label->font();
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    else
        font.setPixelSize(font.pixelSize() * 85 / 100);
    label->setFont(font);
}

// The label measures its text with the font's metrics at the logical
// resolution, and Windows' font engine draws it at the screen's: on a scaled
// screen (150 %) the text came out wider, wrapped once more than measured, and
// its last line fell under the bar. One line of room more than measured.
void leave_room_for_one_more_line(QLabel* label) {
    label->parentWidget()->layout()->activate();
    label->setMinimumHeight(label->heightForWidth(label->width()) +
                            label->fontMetrics().lineSpacing());
}

void grow_to_fit_height(QWidget* window) {
    window->layout()->activate();
    const int needed = window->heightForWidth(window->width());
    if (needed > window->height())
        window->resize(window->width(), needed);
}

// The moves of a drag get the answer its enter got; a drag whose enter was
// refused gets neither moves, nor a leave, nor a drop.
bool is_drag_and_drop(const QEvent& event) {
    return event.type() == QEvent::DragEnter || event.type() == QEvent::Drop;
}

// A file manager offers to move a dragged file when asked to (Shift held):
// accepted, the move would have it delete the player's pack once dropped.
bool accept_without_move(QDropEvent& event) {
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event.possibleActions().testFlag(action)) {
            event.setDropAction(action);
            event.accept();
            return true;
        }
    }
    return false;
}

bool is_printable_text(const QKeyEvent& key) {
    return !key.text().isEmpty() && key.text().front().isPrint();
}

// Picking a launcher starts the run at once, so a pick must be deliberate: the
// closed drop-down would step to another entry and choose it on a wheel turn,
// an arrow or paging key, or a typed letter its search finds. The keys that
// open the list (F4, Alt+Down, Space) are not among these.
bool chooses_without_the_list(const QEvent& event) {
    if (event.type() == QEvent::Wheel)
        return true;
    if (event.type() != QEvent::KeyPress)
        return false;
    const auto& key = static_cast<const QKeyEvent&>(event);
    switch (key.key()) {
    case Qt::Key_Down:
        return !key.modifiers().testFlag(Qt::AltModifier);
    case Qt::Key_Up:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    case Qt::Key_Space:
        return false;
    default:
        return is_printable_text(key);
    }
}

QIcon installer_icon() {
    QIcon icon;
    for (const int size : {32, 64, 256})
        icon.addFile(QStringLiteral(":/resources/icon-%1.png").arg(size));
    return icon;
}

QString where_looked() {
    QStringList bases = FolderFinder::base_folders();
    for (QString& base : bases)
        base = QDir::toNativeSeparators(base);
    return bases.join(QStringLiteral(", "));
}

QString quoted(const QString& text) {
    return QStringLiteral("«\u00A0") + text + QStringLiteral("\u00A0»");
}

QString launcher_not_found_text(const QString& launcher) {
    if (launcher == curseforge_entry)
        return QStringLiteral("❌ CurseForge est introuvable\u00A0: son dossier ") +
               quoted(QStringLiteral("curseforge\\minecraft\\Instances")) +
               QStringLiteral(" n'est dans aucun de ces dossiers\u00A0: ") + where_looked() +
               QStringLiteral(". Installez CurseForge et lancez-le une fois, puis réessayez.");
    return QStringLiteral("❌ L'application Modrinth est introuvable\u00A0: ni son dossier ") +
           quoted(QStringLiteral("ModrinthApp")) +
           QStringLiteral(" (avec app.db), ni celui de l'ancienne application, ") +
           quoted(QStringLiteral("com.modrinth.theseus\\profiles")) +
           QStringLiteral(", n'est dans ces dossiers\u00A0: ") + where_looked() +
           QStringLiteral(". Installez l'application Modrinth et lancez-la une fois, puis "
                          "réessayez.");
}

const QString modrinth_pack_not_handed_over =
    QStringLiteral("Le modpack est prêt, mais l'application Modrinth n'a pas pu l'ouvrir. "
                   "Ouvrez vous-même ce fichier avec elle pour l'installer\u00A0: ");
const QString curseforge_note =
    QStringLiteral("CurseForge ne liste que les instances qui contiennent "
                   "minecraftinstance.json, et ce modpack n'en a pas\u00A0: il n'apparaîtra pas "
                   "dans CurseForge tel quel.");

void open_launcher(const QString& launcher) {
    if (launcher == curseforge_entry)
        FolderFinder::open_curseforge();
    else if (launcher == modrinth_entry)
        FolderFinder::open_modrinth();
}

} // namespace

Interface::Interface(QWidget* main_window)
    : options{placeholder_caption, curseforge_entry, modrinth_entry},
      selected_option(options.first()),
      ask_folder([this] { return with_focus_given_back(root, file_pickers::ask_folder(root)); }),
      ask_zip_file(
          [this] { return with_focus_given_back(root, file_pickers::ask_zip_file(root)); }),
      root(main_window) {
    root->setWindowTitle(window_title);
    root->resize(600, 300);
    // Every window the installer opens carries it, the progress window too.
    QGuiApplication::setWindowIcon(installer_icon());

    // The program lives exactly as long as this window: closing it destroys it,
    // and so does a finished run. Quitting once it is gone (rather than when the
    // last window hides) means the loop never returns with the window alive.
    root->setAttribute(Qt::WA_DeleteOnClose);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(root, &QObject::destroyed, QCoreApplication::instance(), &QCoreApplication::quit,
            Qt::QueuedConnection);
    root->installEventFilter(this);
    root->setAcceptDrops(true);

    content = make_named<QWidget>("content");
    tight_layout<QVBoxLayout>(root)->addWidget(content);

    auto* button_frame = make_named<QFrame>("button_frame");
    separator1 = make_separator("separator1");
    auto* selection_frame = make_named<QFrame>("selection_frame");
    separator2 = make_separator("separator2");
    auto* options_frame = make_named<QFrame>("options_frame");
    build_button_frame(button_frame);
    build_selection_frame(selection_frame);
    build_options_frame(options_frame);

    auto* rows = tight_layout<QVBoxLayout>(content);
    rows->addLayout(padded(button_frame, 10, 10, 10));
    rows->addLayout(padded(separator1, 100, 5, 5));
    rows->addLayout(padded(selection_frame, 10, 10, 10));
    rows->addLayout(padded(separator2, 100, 5, 5));
    rows->addLayout(padded(options_frame, 10, 10, 10));
    rows->addStretch();

    bind_handlers();
}

Interface::~Interface() {
    wait_for_transfer();
}

void Interface::build_button_frame(QWidget* frame) {
    input_label =
        make_named<QLabel>("input_label", QStringLiteral("Entrez l'URL Google Drive d'un .zip :"));
    input_entry = make_named<QLineEdit>("input_entry");
    select_folder_button =
        make_named<QPushButton>("select_folder_button", QStringLiteral("Sélectionnez un dossier"));
    select_zip_button =
        make_named<QPushButton>("select_zip_button", QStringLiteral("Sélectionnez un .zip"));

    auto* buttons = new ExtraSharedRow;
    buttons->add_cell(padded(select_folder_button, 10, 10, 10));
    buttons->add_cell(padded(select_zip_button, 10, 10, 10));

    auto* grid = tight_layout<QGridLayout>(frame);
    grid->addLayout(padded(input_label, 10, 10, 0, Qt::AlignLeft), 0, 0, 1, 2);
    grid->addLayout(padded(input_entry, 10, 0, 10), 1, 0, 1, 2);
    grid->addLayout(buttons, 2, 0, 1, 2);
}

void Interface::build_selection_frame(QWidget* frame) {
    selected_folder_label =
        make_named<QLabel>("selected_folder_label", QStringLiteral("Dossier / .zip sélectionné :"));
    selected_folder = make_literal_label("selected_folder", QStringLiteral("..."));
    // A long path is cut at the window's edge instead of widening the window
    // past the screen; below that it keeps its natural width.
    selected_folder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // Shown only once a folder or a .zip is read, so that the window keeps
    // its size until then.
    pack_summary = make_literal_label("pack_summary", QString());
    pack_summary->setWordWrap(true);
    make_secondary(pack_summary);
    pack_summary->hide();

    auto* column = tight_layout<QVBoxLayout>(frame);
    column->addLayout(padded(selected_folder_label, 10, 10, 0, Qt::AlignLeft));
    column->addLayout(padded(selected_folder, 10, 0, 10, Qt::AlignLeft));
    column->addLayout(padded(pack_summary, 10, 0, 10));
}

void Interface::build_options_frame(QWidget* frame) {
    dropdown = make_named<QComboBox>("dropdown");
    // The caption is not an entry: it shows only while no entry is current.
    dropdown->setPlaceholderText(selected_option);
    dropdown->addItems(options.mid(1));
    dropdown->setCurrentIndex(-1);
    dropdown->setEnabled(false);

    launcher_problem = make_literal_label("launcher_problem", QString());
    launcher_problem->setWordWrap(true);
    launcher_problem->hide();

    auto* column = tight_layout<QVBoxLayout>(frame);
    column->addLayout(padded(dropdown, 10, 10, 10));
    column->addLayout(padded(launcher_problem, 10, 0, 10));
}

void Interface::bind_handlers() {
    input_entry->installEventFilter(this);
    // A drop on the entry, too, selects what is dropped instead of adding its
    // text where the cursor is.
    input_entry->setAcceptDrops(false);
    dropdown->installEventFilter(this);
    connect(select_folder_button, &QPushButton::clicked, this, &Interface::select_folder);
    connect(select_zip_button, &QPushButton::clicked, this, &Interface::select_zip);
    // textActivated, unlike currentTextChanged, also fires when the current entry is chosen again.
    connect(dropdown, &QComboBox::textActivated, this, [this](const QString& entry) {
        selected_option = entry;
        option_changed(entry);
    });
}

// The event type is tested first: the watched widgets also send events while
// they are being destroyed, when their guarded pointers must not be read.
bool Interface::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease && watched == input_entry.data()) {
        select_google_drive(static_cast<QKeyEvent*>(event));
    } else if (chooses_without_the_list(*event) && watched == dropdown.data()) {
        // The opened list is a window of its own: its events never pass here.
        // Left unaccepted, the event goes on to the parents as if the
        // drop-down had no use for it.
        event->ignore();
        return true;
    } else if (event->type() == QEvent::Close && watched == progress_window.data()) {
        // During a run, closing it is the player's Cancel, and it stays to
        // say when the run has stopped; once a run has left a note in it,
        // closing it ends the program.
        if (run_under_way) {
            cancel_transfer_process();
            event->ignore();
            return true;
        }
        if (showing_final_note && root)
            root->deleteLater();
    } else if (event->type() == QEvent::Close && run_under_way && watched == root.data()) {
        // Closing now would end the program while the worker is still writing
        // into the instances folder, leaving a half-installed instance behind.
        event->ignore();
        return true;
    } else if (is_drag_and_drop(*event) && watched == root.data()) {
        take_drag_and_drop(event);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---- Source selection ----

void Interface::reset_file_state(const QString& reason) {
    file_type.clear();
    file_path.clear();
    filename.clear();
    selected_folder->setText(reason);
    pack_summary->hide();
    launcher_problem->hide();
    dropdown->setEnabled(false);
}

void Interface::show_selection(const QString& kind, const QString& path, const QString& text) {
    file_type = kind;
    file_path = path;
    selected_folder->setText(text);
    pack_summary->hide();
    launcher_problem->hide();
    dropdown->setEnabled(true);
}

// Read from the few small files that say what the pack is, so it costs
// nothing noticeable even for a large archive. A pack that cannot be read is
// still selected: the run says why it fails, in its own words.
void Interface::show_pack_summary(const QString& path) {
    const base::Result<packs::PackInfo> pack = packs::read_pack(path);
    if (!pack)
        return;
    pack_summary->setText(pack_line::describe(*pack));
    pack_summary->show();
    grow_to_fit_height(root);
}

// The event carries nothing of use: the entry's whole text decides.
void Interface::select_google_drive(QKeyEvent*) {
    const QString text = input_entry->text();
    if (text == input_entry_previous_value)
        return;
    input_entry_previous_value = text;

    // A link copied from a page or a message often brings a blank or a line
    // break along; no link holds one at either end.
    QString link = text.trimmed();
    const QString shape = drive_links::GoogleDriveManager::classify_google_drive_link(link);
    if (shape == QLatin1String("share")) {
        // A failed conversion gives a sentinel text, which the check then rejects.
        link = drive_links::GoogleDriveManager::convert_to_direct_download_link(link);
    } else if (shape != QLatin1String("direct")) {
        reset_file_state(invalid_link_text);
        return;
    }

    const std::optional<QString> name =
        drive_links::GoogleDriveManager::check_google_drive_link(link);
    if (!name || name->isEmpty()) {
        reset_file_state(invalid_link_text);
        return;
    }
    filename = *name;
    show_selection(kind_google_drive, link, QStringLiteral("✅ %1 depuis Google Drive").arg(*name));
}

void Interface::select_folder() {
    select_local_source(ask_folder(), kind_folder, folder_cancelled_text);
}

void Interface::select_zip() {
    select_local_source(ask_zip_file(), kind_zip, zip_cancelled_text);
}

// An empty path is a cancelled picker: it clears any earlier selection. A
// picker on Windows gives '/': the path is shown, and used from then on, with
// the system's own separators.
void Interface::select_local_source(const QString& path, const QString& kind,
                                    const QString& cancelled_text) {
    if (path.isEmpty()) {
        reset_file_state(cancelled_text);
        return;
    }
    const QString native_path = QDir::toNativeSeparators(path);
    show_selection(kind, native_path, QStringLiteral("✅ ") + native_path);
    show_pack_summary(path);
}

// ---- Drops on the main window ----

// Only what a picker or the entry could select is taken, so that the cursor
// tells at once what the window will take; nothing is taken during a run.
void Interface::take_drag_and_drop(QEvent* event) {
    event->ignore();
    if (run_under_way)
        return;
    if (event->type() == QEvent::DragEnter)
        take_drag_enter(static_cast<QDragEnterEvent*>(event));
    else
        take_drop(static_cast<QDropEvent*>(event));
}

// A refused drag is never dropped: the reason shows as soon as it comes over
// the window, and stays once it has gone.
void Interface::take_drag_enter(QDragEnterEvent* event) {
    const DroppedSource source = read_dropped_source(*event->mimeData());
    if (source.kind == DroppedSource::Kind::refused)
        show_refusal(source.value);
    else
        accept_without_move(*event);
}

// Read again: a dragged file may have gone while it hovered.
void Interface::take_drop(QDropEvent* event) {
    const DroppedSource source = read_dropped_source(*event->mimeData());
    if (source.kind == DroppedSource::Kind::refused) {
        show_refusal(source.value);
    } else if (accept_without_move(*event)) {
        // The drag's source waits for the drop to return, and checking a link
        // takes a round trip to the service: the selection comes just after.
        // Queued on root, it is dropped with the window if the window goes first.
        QMetaObject::invokeMethod(
            root, [this, source] { select_dropped(source); }, Qt::QueuedConnection);
    }
}

// Whatever is refused, the current selection stays: its fields, the drop-down,
// and its line, under the reason.
void Interface::show_refusal(const QString& reason) {
    if (selected_folder->text() != shown_refusal)
        label_under_refusal = selected_folder->text();
    shown_refusal = file_type.isEmpty() ? reason : reason + u'\n' + label_under_refusal;
    selected_folder->setText(shown_refusal);
}

void Interface::select_dropped(const DroppedSource& source) {
    if (source.kind == DroppedSource::Kind::link)
        select_dropped_link(source.value);
    else if (source.kind == DroppedSource::Kind::zip)
        select_local_source(source.value, kind_zip, zip_cancelled_text);
    else
        select_local_source(source.value, kind_folder, folder_cancelled_text);
}

// A link dropped again is checked again: a drop is a deliberate choice, even
// of the text the entry already holds.
void Interface::select_dropped_link(const QString& link) {
    input_entry->setText(link);
    input_entry_previous_value.clear();
    select_google_drive(nullptr);
}

// ---- The run ----

void Interface::option_changed(const QString& value) {
    const std::optional<QString> instances_path = find_destination(value);
    application = value;
    if (!instances_path) {
        show_launcher_problem(value);
        return;
    }
    launcher_problem->hide();
    if (TransferFunction job = job_for(file_type))
        start_transfer_process(std::move(job), *instances_path);
}

// Today's Modrinth App is looked for before the old one, whose folder it may
// have left behind when it took the old app's data over.
std::optional<QString> Interface::find_destination(const QString& launcher) {
    destination = Destination::instance_folder;
    if (launcher == curseforge_entry)
        return FolderFinder::find_curseforge();
    if (launcher != modrinth_entry)
        return std::nullopt;
    if (std::optional<QString> app = FolderFinder::find_modrinth_app()) {
        destination = Destination::modrinth_app;
        return app;
    }
    return FolderFinder::find_modrinth();
}

void Interface::show_launcher_problem(const QString& launcher) {
    if (launcher != curseforge_entry && launcher != modrinth_entry)
        return;
    launcher_problem->setText(launcher_not_found_text(launcher));
    launcher_problem->show();
    grow_to_fit_height(root);
}

Interface::TransferFunction Interface::job_for(const QString& kind) {
    if (kind == kind_google_drive)
        return [this](const QString& path) { transfer_google_drive(path); };
    if (kind == kind_folder)
        return [this](const QString& path) { transfer_folder(path); };
    if (kind == kind_zip)
        return [this](const QString& path) { transfer_zip(path); };
    return {};
}

void Interface::start_transfer_process(TransferFunction transfer_function,
                                       const QString& instances_path) {
    // Only a failed run gives the window back, and its worker has ended or is ending.
    wait_for_transfer();
    base::run_stop_signal().clear();
    prepared_pack.clear();
    curseforge_lists_it_not = false;
    show_progress_window();
    transfer_thread.reset(QThread::create(&Interface::run_transfer, this,
                                          std::move(transfer_function), instances_path));
    transfer_thread->start();
}

void Interface::wait_for_transfer() {
    if (transfer_thread) {
        transfer_thread->wait();
        transfer_thread.reset();
    }
}

// The thread boundary: an exception leaving the worker's thread would abort the process.
void Interface::run_transfer(const TransferFunction& transfer_function,
                             const QString& instances_path) {
    try {
        transfer_function(instances_path);
    } catch (const base::OperationError& error) {
        // Whatever a step stopped on once Cancel was pressed, Cancel is why.
        if (error.failure().kind == base::FailureKind::cancelled ||
            base::run_stop_signal().requested())
            return report_cancelled();
        report_failure(failure_texts::french_reason(error.failure()),
                       failure_texts::console_reason(error.failure()));
    } catch (const std::exception& error) {
        report_failure(failure_texts::unexpected_reason(),
                       failure_texts::unexpected_console_reason(QString::fromUtf8(error.what())));
    } catch (...) {
        report_failure(failure_texts::unexpected_reason(),
                       failure_texts::unexpected_console_reason(QStringLiteral("unknown error")));
    }
}

void Interface::report_cancelled() {
    base::write_console_line(cancelled_text);
    QMetaObject::invokeMethod(
        this, [this] { show_cancelled(); }, Qt::QueuedConnection);
}

// Its threads and transfers see the signal at their next piece of work and
// end as after a failure, which cleans up after them.
void Interface::cancel_transfer_process() {
    if (!run_under_way || base::run_stop_signal().requested())
        return;
    base::run_stop_signal().request();
    if (cancel_button)
        cancel_button->setEnabled(false);
    if (progress_label)
        progress_label->setText(cancelling_text);
}

void Interface::show_cancelled() {
    if (progress_window) {
        clear_detail();
        show_bar_value(progress_var);
        progress_label->setText(cancelled_text);
        cancel_button->hide();
        progress_window->show();
        progress_window->raise();
    }
    give_back_main_window();
}

void Interface::report_failure(const QString& reason, const QString& console_reason) {
    base::write_console_line(failure_text + console_reason);
    QMetaObject::invokeMethod(
        this, [this, reason] { show_failure(reason); }, Qt::QueuedConnection);
}

void Interface::show_progress_window() {
    delete progress_window.data(); // the window of an earlier, failed run

    progress_window =
        make_named<QWidget>("progress_window", root, Qt::Window | Qt::WindowStaysOnTopHint);
    progress_window->setWindowTitle(progress_title);
    progress_window->resize(300, 75);

    auto* frame = make_named<QFrame>("progress_frame");
    progress_label = make_literal_label("progress_label", launching_text);
    // Shown only while a step tells how far it is, so that the window keeps
    // its size until then.
    progress_detail = make_literal_label("progress_detail", QString());
    make_secondary(progress_detail);
    progress_detail->hide();
    progress_var = 0;
    progress_bar = make_named<QProgressBar>("progress_bar");
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
    progress_bar->setTextVisible(false);

    cancel_button = make_named<QPushButton>("cancel_button", QStringLiteral("Annuler"));
    connect(cancel_button, &QPushButton::clicked, this, &Interface::cancel_transfer_process);

    auto* stack = tight_layout<QVBoxLayout>(frame);
    stack->addWidget(progress_label, 0, Qt::AlignHCenter | Qt::AlignTop);
    stack->addWidget(progress_detail, 0, Qt::AlignHCenter | Qt::AlignTop);
    stack->addWidget(progress_bar);
    stack->addSpacing(8);
    stack->addWidget(cancel_button, 0, Qt::AlignRight);

    auto* window_layout = tight_layout<QVBoxLayout>(progress_window);
    window_layout->addLayout(padded(frame, 10, 10, 10));
    window_layout->addStretch();

    progress_window->installEventFilter(this);
    grow_to_fit_height(progress_window);
    progress_window->move(root->geometry().center() - progress_window->rect().center());
    progress_window->show();
    take_main_window();
}

void Interface::take_main_window() {
    run_under_way = true;
    content->setEnabled(false);
}

void Interface::give_back_main_window() {
    run_under_way = false;
    if (content)
        content->setEnabled(true);
}

void Interface::update_progress(double value, const QString& message) {
    // Queued even on the interface thread, so that reports keep their order.
    QMetaObject::invokeMethod(
        this, [this, value, message] { show_progress(value, message); }, Qt::QueuedConnection);
}

// Queued like the reports, so that both reach the window in the order the
// job made them.
void Interface::update_transfer(std::optional<double> value, const QString& detail) {
    QMetaObject::invokeMethod(
        this, [this, value, detail] { show_transfer(value, detail); }, Qt::QueuedConnection);
}

void Interface::show_progress(double value, const QString& message) {
    progress_var = value;
    // Once Cancel is pressed the window says so until the job has stopped.
    if (!progress_window || base::run_stop_signal().requested())
        return;
    // The bar repaints itself as soon as its value changes: the message goes
    // first so that no paint pairs a new value with the previous message.
    progress_label->setText(message);
    clear_detail();
    show_bar_value(value);
    // The job goes on without waiting for the event loop: lay out and paint this
    // step now, without handling any input, so that each report is seen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    progress_window->repaint();
}

// Unlike a report, not painted at once: these come many times a second and the
// event loop paints them soon enough; the job does not wait for them anyway.
void Interface::show_transfer(std::optional<double> value, const QString& detail) {
    if (value)
        progress_var = *value;
    if (!progress_window || base::run_stop_signal().requested())
        return;
    progress_detail->setText(detail);
    if (progress_detail->isHidden()) {
        progress_detail->show();
        grow_to_fit_height(progress_window);
    }
    if (value)
        show_bar_value(*value);
    else
        progress_bar->setRange(0, 0); // busy: the total is not known
}

void Interface::show_bar_value(double value) {
    progress_bar->setRange(0, 100);
    progress_bar->setValue(qRound(value));
}

void Interface::clear_detail() {
    progress_detail->hide();
    progress_detail->clear();
}

void Interface::show_failure(const QString& reason) {
    if (progress_window) {
        cancel_button->hide();
        // Nothing is under way any more: no busy bar, no speed.
        clear_detail();
        show_bar_value(progress_var);
        // A reason names files and can be long: wrapped within the window's
        // width, which then grows downwards, rather than widening it off screen.
        show_wrapped(progress_label, QStringLiteral("❌ ") + failure_text + reason);
        leave_room_for_one_more_line(progress_label);
        grow_to_fit_height(progress_window);
        // Brought back if the user had closed it: it is where the reason is shown.
        progress_window->show();
        progress_window->raise();
    }
    give_back_main_window();
}

// Queued behind the job's last report, whose handling paints it: the launcher
// comes up over a window that already says the run is over.
void Interface::finish_transfer_process() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (destination == Destination::modrinth_app)
                return hand_over_modrinth_pack();
            open_launcher(application);
            if (curseforge_lists_it_not)
                return show_final_note(curseforge_note);
            end_after_run();
        },
        Qt::QueuedConnection);
}

// When the app cannot be reached, the pack is still where the player can
// open it by hand, so the window stays to say where.
void Interface::hand_over_modrinth_pack() {
    if (FolderFinder::open_modrinth_pack(prepared_pack))
        return end_after_run();
    show_final_note(modrinth_pack_not_handed_over + QDir::toNativeSeparators(prepared_pack));
}

// The run is over and the launcher, if any, opened: closing either window
// now ends the program.
void Interface::show_final_note(const QString& note) {
    run_under_way = false;
    if (!progress_window)
        return end_after_run();
    showing_final_note = true;
    cancel_button->hide();
    show_wrapped(progress_label, progress_label->text() + u'\n' + note);
    grow_to_fit_height(progress_window);
    progress_window->show();
    progress_window->raise();
}

void Interface::end_after_run() {
    run_under_way = false;
    if (root)
        root->deleteLater(); // takes the progress window with it; see the constructor for the quit
}
