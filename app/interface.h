#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QEvent;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;
struct DroppedSource;

namespace packs {
struct PackInfo;
}

// The installer's one window: source selection, launcher choice and the run.
//
// Lifetime: main() owns the Interface and creates `root` on the heap. A finished
// run deletes `root` (and with it every widget), the event loop returns, and
// the Interface, which outlives the window, waits for its worker on destruction.
class Interface : public QObject {
    Q_OBJECT

public:
    // A job takes the instances folder; it reports through update_progress and
    // ends with finish_transfer_process, or throws to fail.
    using TransferFunction = std::function<void(const QString& instances_path)>;

    explicit Interface(QWidget* root);
    ~Interface() override;

    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;

    // Source selection.
    void reset_file_state(const QString& reason = QStringLiteral("..."));
    void select_google_drive(QKeyEvent* event);
    void select_folder();
    void select_zip();

    // The run.
    void option_changed(const QString& value);
    void start_transfer_process(TransferFunction transfer_function, const QString& instances_path);
    void show_progress_window();
    void update_progress(double value, const QString& message); // any thread
    // Within a step: the bar's value, or a busy bar for none, and the line
    // under the step's message. Any thread; the next report clears the line.
    void update_transfer(std::optional<double> value, const QString& detail);
    void finish_transfer_process(); // worker thread
    // Interface thread; the run ends as a failed one would, saying so.
    void cancel_transfer_process();

    // The jobs, one per source kind; they run on the worker.
    void transfer_google_drive(const QString& instances_path);
    void transfer_folder(const QString& instances_path);
    void transfer_zip(const QString& instances_path);

    // Waits for the worker of the last run, if any.
    void wait_for_transfer();

    // The selection; written only by the selection handlers, read by the jobs.
    QString file_type;
    QString file_path;
    QString filename;
    QString input_entry_previous_value;

    QString application;
    // Where the run puts the pack: into an instance folder, or, for today's
    // Modrinth App, which reads no folder dropped among its own, into a
    // Modrinth pack handed to the app.
    enum class Destination { instance_folder, modrinth_app };
    Destination destination = Destination::instance_folder;
    // The Modrinth pack a run prepared, handed to the app as the run ends.
    QString prepared_pack;
    // Set by a run from Drive whose pack CurseForge lists only with its own
    // file: the progress window says so and stays until the player closes it.
    bool curseforge_lists_it_not = false;
    const QStringList options;
    QString selected_option;

    // The native pickers, replaceable so that tests can answer them.
    // They return the chosen path, or "" when the user cancelled.
    std::function<QString()> ask_folder;
    std::function<QString()> ask_zip_file;

    QPointer<QWidget> root;
    // Holds the five rows; disabled during a run while the progress window,
    // another child of root, stays usable.
    QPointer<QWidget> content;
    QPointer<QLabel> input_label;
    QPointer<QLineEdit> input_entry;
    QPointer<QPushButton> select_folder_button;
    QPointer<QPushButton> select_zip_button;
    QPointer<QFrame> separator1;
    QPointer<QFrame> separator2;
    QPointer<QLabel> selected_folder_label;
    QPointer<QLabel> selected_folder;
    // What the chosen folder or .zip holds, on a line of its own.
    QPointer<QLabel> pack_summary;
    QPointer<QComboBox> dropdown;
    // Why the chosen launcher cannot be installed into, when it is not found.
    QPointer<QLabel> launcher_problem;

    QPointer<QWidget> progress_window;
    QPointer<QLabel> progress_label;
    QPointer<QLabel> progress_detail;
    double progress_var = 0;
    QPointer<QProgressBar> progress_bar;
    // Stops the run where it is; closing the progress window does the same.
    QPointer<QPushButton> cancel_button;

    // A QThread, not a std::thread: Qt adopts a foreign thread that uses it and
    // on Windows cleans up after it from a watcher thread, which could still
    // be at work while the program exits right after the run (a crash at exit).
    std::unique_ptr<QThread> transfer_thread;

protected:
    // Key releases in input_entry; the choices the closed dropdown would make
    // without its list; close requests for root during a run; drops on root.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_button_frame(QWidget* frame);
    void build_selection_frame(QWidget* frame);
    void build_options_frame(QWidget* frame);
    void bind_handlers();

    void show_selection(const QString& kind, const QString& path, const QString& text);
    void select_local_source(const QString& path, const QString& kind,
                             const QString& cancelled_text);
    void show_pack_summary(const QString& path);
    [[nodiscard]] std::optional<QString> find_destination(const QString& launcher);
    void show_launcher_problem(const QString& launcher);
    TransferFunction job_for(const QString& kind);

    // The jobs' common part, once the pack is on the disk: into the instance
    // named instance_name, or into a Modrinth pack of that name.
    void place_pack(const QString& source, const QString& instance_name,
                    const QString& instances_path, double from, double to,
                    const QString& instance_message);
    void prepare_modrinth_pack(const QString& source, const packs::PackInfo& pack,
                               const QString& pack_name, double from, double to);
    void take_drag_and_drop(QEvent* event);
    void take_drag_enter(QDragEnterEvent* event);
    void take_drop(QDropEvent* event);
    void show_refusal(const QString& reason);
    void select_dropped(const DroppedSource& source);
    void select_dropped_link(const QString& link);

    void run_transfer(const TransferFunction& transfer_function, const QString& instances_path);
    // The reason shown, and the one written to the console with its technical detail.
    void report_failure(const QString& reason, const QString& console_reason); // worker thread
    void show_progress(double value, const QString& message);
    void show_transfer(std::optional<double> value, const QString& detail);
    void show_bar_value(double value);
    void clear_detail();
    void show_failure(const QString& reason);
    void report_cancelled(); // worker thread
    void show_cancelled();
    void take_main_window();
    void give_back_main_window();
    void end_after_run();
    void hand_over_modrinth_pack();
    void show_final_note(const QString& note);

    // Interface thread only: a run has taken the main window and not given it back.
    bool run_under_way = false;
    // The run is over and its progress window stays for what it says.
    bool showing_final_note = false;
    // The selection label's text that a refused drop's reason was shown over,
    // and that reason as shown: a second refusal keeps the selection's line.
    QString label_under_refusal;
    QString shown_refusal;
};
