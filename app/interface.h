#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <thread>

class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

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
    void update_progress(double value, const QString& message);  // any thread
    void finish_transfer_process();                               // worker thread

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
    const QStringList options;
    QString selected_option;

    // The native pickers, replaceable so that tests can answer them.
    // They return the chosen path, or "" when the user cancelled.
    std::function<QString()> ask_folder;
    std::function<QString()> ask_zip_file;

    QPointer<QWidget> root;
    QPointer<QLabel> input_label;
    QPointer<QLineEdit> input_entry;
    QPointer<QPushButton> select_folder_button;
    QPointer<QPushButton> select_zip_button;
    QPointer<QFrame> separator1;
    QPointer<QFrame> separator2;
    QPointer<QLabel> selected_folder_label;
    QPointer<QLabel> selected_folder;
    QPointer<QComboBox> dropdown;

    QPointer<QWidget> progress_window;
    QPointer<QLabel> progress_label;
    double progress_var = 0;
    QPointer<QProgressBar> progress_bar;

    std::thread transfer_thread;
};
