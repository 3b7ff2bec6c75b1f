// The installer's window under the offscreen platform: real widgets found by
// object name, real key and mouse events, the local fake Drive service, real
// folders for the launchers. Runs use scripted jobs; the real jobs have tests
// of their own.

#include "app/failure_texts.h"
#include "app/interface.h"
#include "app/qt_translation.h"
#include "platform/base/operation_error.h"
#include "platform/base/win_path.h"
#include "tests/fixtures/console_capture.h"
#include "tests/fixtures/fake_drive_server.h"
#include "tests/fixtures/file_contents.h"
#include "tests/fixtures/file_tree.h"
#include "tests/fixtures/french_text.h"
#include "tests/fixtures/gate.h"
#include "tests/fixtures/installer_window.h"
#include "tests/fixtures/launcher_machine.h"
#include "tests/fixtures/painted_progress.h"
#include "tests/fixtures/recording_shortcuts.h"
#include "tests/fixtures/zip_builder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

using namespace platform;

namespace {

// The caption of the drop-down while no entry is current. Before a choice it is also the value of
// ui.selected_option, so code that reads selected_option cannot take a non-empty string as proof
// that a launcher was chosen.
const QString placeholder =
    QStringLiteral("Cliquez pour choisir une option d'installation du modpack");
// Expected for a text that is no link as well as for a link whose file cannot be found; the player
// gets the same words in both cases.
const QString invalid_link =
    QStringLiteral("❌ URL d'accès Google Drive invalide, le .zip est introuvable");
// Expected when the folder picker answers an empty string, which is how Qt's file dialogs report a
// cancel. zip_cancelled is its twin for archives.
const QString folder_cancelled =
    QStringLiteral("❌ Chemin d'accès invalide, le dossier est introuvable");
const QString zip_cancelled = QStringLiteral("❌ Chemin d'accès invalide, le .zip est introuvable");
// A picked path as the selection shows it: with the system's own separators.
QString picked_label(const QString& path) {
    // On Windows "C:/Users" becomes "C:\Users"; elsewhere the path comes back unchanged.
    // Expectations built here therefore hold on either system.
    return QStringLiteral("✅ ") + QDir::toNativeSeparators(path);
}
// Shared by the window and the console. The window puts "❌ " before it, while the console line
// goes without the cross and adds the technical detail in brackets at the end.
const QString failure_text = QStringLiteral("Échec de l'installation : ");
// The first segment is the name of an environment variable, not of a directory. The rest is the
// path that the missing-folder test joins to the value of each variable it expects to be searched.
const QString curseforge_instances = QStringLiteral("LOCALAPPDATA/curseforge/minecraft/Instances");
const QString modrinth_instances = QStringLiteral("APPDATA/com.modrinth.theseus/profiles");
const QString downloading = QStringLiteral("Téléchargement de Google Drive...");
const QString extracting = QStringLiteral("Extraction du .zip vers le dossier des instances");

// What the player does to the launcher drop-down.
using Gesture = std::function<void(QComboBox*)>;

Gesture turn_wheel(int angle) {
    // The angle is captured by value because the gesture runs long after this function has
    // returned: a data function stores it in a row and the test calls it later.
    return [angle](QComboBox* dropdown) {
        const QPointF centre = QRectF(dropdown->rect()).center();
        // The angle is in eighths of a degree, so 120 is one notch of an ordinary wheel. A
        // positive value turns away from the user, which is up, and turn_wheel(-120) is one notch
        // down. The pixel delta stays null, so the angle alone carries the movement.
        QWheelEvent wheel(centre, dropdown->mapToGlobal(centre), QPoint(), QPoint(0, angle),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers at once, so the event may live on the stack and has been handled by
        // the time the gesture returns.
        QApplication::sendEvent(dropdown, &wheel);
    };
}

// Each key goes where the keyboard sends it: to the widget that has the focus
// at that moment, the opened list once a key has opened it.
Gesture press_keys(const QList<QKeyCombination>& keys) {
    return [keys](QComboBox* dropdown) {
        // A widget becomes QApplication::focusWidget() only in the active window. Tests that use
        // this gesture activate the window and wait for it first; otherwise the loop below would
        // have no widget to send its keys to.
        dropdown->setFocus();
        for (const QKeyCombination key : keys)
            QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
    };
}

// Opens the list with a click and clicks one of its entries.
void click_list_entry(QComboBox* dropdown, int row) {
    QTest::mouseClick(dropdown, Qt::LeftButton);
    QAbstractItemView* list = dropdown->view();
    // The list opens in a window of its own, which has to be on screen before its rows can be
    // clicked. QVERIFY returns from the function it stands in, so a failure here leaves this
    // helper and the calling test goes on to its own checks.
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));
    // A release this soon after the opening click would be taken as its end.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    // visualRect() is in the coordinates of the viewport, so the click is sent to the viewport and
    // not to the view around it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(row, 0)).center());
}

Gesture click_entry(int row) {
    return [row](QComboBox* dropdown) { click_list_entry(dropdown, row); };
}

// The label shows its text as it is, unless Qt reads that text as markup.
bool shows_literally(const QLabel* label) {
    // AutoText is what a QLabel starts with: Qt then guesses from the text, so "Pack.zip" counts
    // as literal and "<b>Big</b> Pack.zip" does not. Rich text and Markdown fall to the default
    // and are refused even for a text without markup.
    switch (label->textFormat()) {
    case Qt::PlainText:
        return true;
    case Qt::AutoText:
        return !Qt::mightBeRichText(label->text());
    default:
        return false;
    }
}

// The window, with its widgets found as a player sees them.
struct Installer : InstallerWindow {
    // Searches the whole tree under the root for both the type and the name, and gives null when
    // either does not match. The object names are therefore a contract between the window and
    // these tests: renaming one in the window means renaming it here.
    template <typename Widget> Widget* find(const char* name) const {
        return root->findChild<Widget*>(QLatin1String(name));
    }
    QLineEdit* entry() const { return find<QLineEdit>("input_entry"); }
    QLabel* selection_label() const { return find<QLabel>("selected_folder"); }
    QComboBox* dropdown() const { return find<QComboBox>("dropdown"); }
    QWidget* content() const { return find<QWidget>("content"); }

    // Clicks the folder button with the picker answering `path`.
    void pick_folder(const QString& path) {
        // Replaces the dialog, so that the click runs the button's real handler without opening
        // anything. The path is captured by value because the function stays in ui after this
        // call. Tests often answer /home/player/Pack without creating it: a choice is expected to
        // take the path as given.
        ui.ask_folder = [path] { return path; };
        QTest::mouseClick(find<QPushButton>("select_folder_button"), Qt::LeftButton);
    }

    void choose_from_list(int row) { click_list_entry(dropdown(), row); }

    // Types a text whose last key release is the only one to see it whole, so
    // that a link costs one check instead of one per character.
    void type_ending_with_last_key(const QString& text) {
        // setText() sends no key event and leaves the cursor at the end, so the last character
        // lands where it belongs. With "ab" the entry is set to "a", then the press of "b"
        // completes it and the release triggers the check. The text must not be empty, and its
        // last character must exist in Latin-1.
        entry()->setText(text.chopped(1));
        QTest::keyClick(entry(), text.back().toLatin1());
    }
};

// Something dragged over a widget of the window, through the window's own
// handling, as the system's drags come. Every action is offered, as a file
// manager does, with Shift held, which asks for a move: what the window takes
// shows.
class DragOver {
public:
    // The position is the centre of the target widget in root coordinates, since the events go to
    // the root's own window and not to the widget. The enter is sent from the constructor, so a
    // test can look at the label while the drag hovers, before it calls drop(). The root needs a
    // native window by then.
    DragOver(QWidget* root, const QWidget* over, const QMimeData& data)
        : window_(root->windowHandle()), where_(over->mapTo(root, QRectF(over->rect()).center())),
          data_(data),
          enter_(where_.toPoint(), offered, &data_, Qt::LeftButton, Qt::ShiftModifier) {
        QCoreApplication::sendEvent(window_, &enter_);
    }

    bool entered() const { return enter_.isAccepted(); }
    Qt::DropAction action() const { return enter_.dropAction(); }

    // Whether the drop was taken, once what it selects has come.
    bool drop() const {
        // The events still queued are run before returning, so that callers can compare the label
        // and the selection straight away.
        QDropEvent drop(where_, offered, &data_, Qt::LeftButton, Qt::ShiftModifier);
        QCoreApplication::sendEvent(window_, &drop);
        QCoreApplication::processEvents();
        return drop.isAccepted();
    }

private:
    // Both the enter and the drop offer these actions. The members below are initialised in the
    // order of their declaration, and enter_ is built from where_ and data_, so it has to stay
    // last.
    static constexpr Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QWindow* window_;
    QPointF where_;
    // Only a reference: the mime data must outlive the drag. The tests declare it first for that
    // reason.
    const QMimeData& data_;
    QDragEnterEvent enter_;
};

// Runs the application's event loop as main() does; a guard ends a loop that
// never returns so that the test fails instead of hanging. once_running runs
// from inside the loop: a quit asked for before the loop runs is lost, as it
// would be in main().
int run_event_loop(const std::function<void()>& once_running = {}) {
    QCoreApplication::sendPostedEvents(); // quit requests left by earlier tests' windows
    if (once_running)
        QTimer::singleShot(0, once_running);
    // Local to the call, so the timer dies with it and cannot end a later loop. Its code, 99,
    // differs from the 0 that callers expect, which turns a loop still running after 60 seconds
    // into a failed comparison.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(60'000);
    return QApplication::exec();
}

} // namespace

// Makes the type storable in a QVariant, which is what addColumn and QFETCH go through. It has to
// stand at file scope, outside the unnamed namespace that holds Gesture.
Q_DECLARE_METATYPE(Gesture)
Q_DECLARE_METATYPE(base::Failure)

class TestInterface : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot before the others, then runs them in the order of their declaration.
    // A slot whose name ends with _data fills the rows of the test with the same name, which then
    // runs once per row.
    void initTestCase();

    void window_starts_empty();
    void qt_texts_are_french_and_windows_carry_the_icon();
    void focus_moves_from_entry_to_buttons_to_dropdown();
    void rows_keep_paddings_and_widen_data();
    void rows_keep_paddings_and_widen();

    void typing_text_that_is_no_link();
    void key_release_without_change_does_nothing();
    void typed_link_is_checked_data();
    void typed_link_is_checked();
    void pickers_data();
    void pickers();
    void folder_after_link_keeps_filename();
    void pasted_link_loses_surrounding_blanks_data();
    void pasted_link_loses_surrounding_blanks();
    void markup_in_a_name_is_shown_literally_data();
    void markup_in_a_name_is_shown_literally();
    void drops_select_as_pickers_and_entry_do_data();
    void drops_select_as_pickers_and_entry_do();
    void file_gone_before_the_drop_is_refused();
    void real_pickers_keep_nothing_and_write_french_data();
    void real_pickers_keep_nothing_and_write_french();

    void run_shows_reports_then_ends_the_program_data();
    void run_shows_reports_then_ends_the_program();
    void failed_run_gives_the_window_back_data();
    void failed_run_gives_the_window_back();
    void damaged_archive_is_told_in_french();
    void missing_instances_folder_then_same_entry_again();
    void closed_dropdown_chooses_nothing_data();
    void closed_dropdown_chooses_nothing();
    void choice_from_the_opened_list_starts_the_run_data();
    void choice_from_the_opened_list_starts_the_run();
    void closing_before_a_run_ends_the_loop_silently();
    void download_moves_the_bar_within_its_step_data();
    void download_moves_the_bar_within_its_step();
    void step_details_end_with_the_step_data();
    void step_details_end_with_the_step();
    void command_line_is_ignored();

private:
    // Only builds the URL. The name has to be one of those that initTestCase creates when the row
    // expects the window to find the file.
    QUrl dropped_file(const QString& name) const {
        return QUrl::fromLocalFile(dropped.filePath(name));
    }

    // Empty until initTestCase fills it. Data functions run after that, so they can ask it for
    // links without a check. The paced download starts a second service of its own, because it
    // serves a folder of its own.
    std::optional<FakeDriveServer> drive;
    // What the drop tests drag onto the window.
    QTemporaryDir dropped;
};

void TestInterface::initTestCase() {
    // Applies to the whole application and so to the tests that follow; the context menu of the
    // entry and Qt's file dialog are where it is checked.
    install_french_qt_translation(*qApp);
    drive.emplace();
    drive->export_environment();
    QVERIFY(QDir(dropped.path()).mkdir(QStringLiteral("Pack")));
    // The names cover a plain archive, an extension in capitals and a file to refuse. Two bytes
    // are enough, since the drop tests select a file and never open it.
    for (const char* name : {"Pack.zip", "Old Pack.ZIP", "notes.txt"})
        write_file(dropped.filePath(QLatin1String(name)), "PK");
}

void TestInterface::window_starts_empty() {
    Installer installer;
    QVERIFY(QTest::qWaitForWindowExposed(installer.root));

    QCOMPARE(installer.root->windowTitle(), QStringLiteral("Venthorn - Quillmere"));
    QCOMPARE(installer.root->size(), QSize(600, 300));
    QCOMPARE(installer.selection_label()->text(), QStringLiteral("..."));
    // QCOMPARE treats a null and an empty QString as equal, so here and in the comparisons with
    // QString() below either one passes.
    QCOMPARE(installer.entry()->text(), QString());
    QCOMPARE(installer.ui.file_type, QString());

    QComboBox* dropdown = installer.dropdown();
    QVERIFY(!dropdown->isEnabled());
    QCOMPARE(dropdown->count(), 2);
    QCOMPARE(dropdown->itemText(0), QStringLiteral("- CurseForge"));
    QCOMPARE(dropdown->itemText(1), QStringLiteral("- Modrinth"));
    // An index of -1 means that no entry is current, and that is when QComboBox paints its
    // placeholder. With 0 the window would open showing CurseForge as if it had been chosen.
    QCOMPARE(dropdown->currentIndex(), -1);
    QCOMPARE(dropdown->placeholderText(), placeholder);
    QCOMPARE(installer.ui.selected_option, placeholder);

    QCOMPARE(installer.find<QLabel>("input_label")->text(),
             QStringLiteral("Entrez l'URL Google Drive d'un .zip :"));
    QCOMPARE(installer.find<QPushButton>("select_folder_button")->text(),
             QStringLiteral("Sélectionnez un dossier"));
    QCOMPARE(installer.find<QPushButton>("select_zip_button")->text(),
             QStringLiteral("Sélectionnez un .zip"));
    QCOMPARE(installer.find<QLabel>("selected_folder_label")->text(),
             QStringLiteral("Dossier / .zip sélectionné :"));
}

void TestInterface::qt_texts_are_french_and_windows_carry_the_icon() {
    Installer installer;
    // The caller owns the menu that createStandardContextMenu() returns, hence the unique_ptr.
    const std::unique_ptr<QMenu> menu(installer.entry()->createStandardContextMenu());
    QStringList entries;
    // An action's text may carry its shortcut after a tab, as in "&Annuler" followed by a tab and
    // the keys. The section keeps what comes before it. Separators have no text and account for
    // the two empty strings expected below.
    for (const QAction* action : menu->actions())
        entries << action->text().section(u'\t', 0, 0);
    QCOMPARE(entries, (QStringList{"&Annuler", "&Rétablir", "", "Co&uper", "Cop&ier", "Co&ller",
                                   "Supprimer", "", "Tout sélectionner"}));

    installer.pick_folder(QStringLiteral("/home/player/Pack"));
    // The job does nothing: the run is started only to have a progress window whose icon can be
    // checked.
    installer.ui.start_transfer_process([](const QString&) {}, QStringLiteral("C:\\Instances"));
    for (const QWidget* window : {installer.root.data(), installer.ui.progress_window.data()})
        QVERIFY(window->windowIcon().availableSizes().contains(QSize(256, 256)));
    // The job has a thread of its own, which has to be over before the installer leaves scope.
    installer.ui.wait_for_transfer();
}

// The end-to-end driver reaches every control with Tab from the entry.
void TestInterface::focus_moves_from_entry_to_buttons_to_dropdown() {
    Installer installer;
    // Without an active window there is no focus widget, and both the comparisons and press_tab
    // would have nothing to work with.
    installer.root->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(installer.root));
    QCOMPARE(QApplication::focusWidget(), installer.entry());

    const auto press_tab = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); };
    press_tab();
    QCOMPARE(QApplication::focusWidget(), installer.find<QWidget>("select_folder_button"));
    press_tab();
    QCOMPARE(QApplication::focusWidget(), installer.find<QWidget>("select_zip_button"));
    press_tab();
    QCOMPARE(QApplication::focusWidget(), installer.entry()); // the disabled drop-down is skipped

    // Choosing a folder enables the drop-down and so adds a stop to the chain: from the entry, the
    // first Tab reaches the folder button, the second the zip button and the third the drop-down.
    installer.pick_folder(QStringLiteral("/home/player/Pack"));
    installer.entry()->setFocus();
    press_tab();
    press_tab();
    press_tab();
    QCOMPARE(QApplication::focusWidget(), installer.dropdown());
}

void TestInterface::rows_keep_paddings_and_widen_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("initial width") << 600;
    QTest::newRow("widened") << 900;
}

void TestInterface::rows_keep_paddings_and_widen() {
    QFETCH(int, width);
    Installer installer;
    installer.root->resize(width, 300);
    QVERIFY(QTest::qWaitForWindowExposed(installer.root));
    QCOMPARE(installer.root->width(), width);

    // The widgets sit inside frames, so their own positions are relative to those. Mapping to the
    // root gives one set of coordinates in which rows can be compared.
    const auto in_root = [&](const char* name) {
        QWidget* widget = installer.find<QWidget>(name);
        return QRect(widget->mapTo(installer.root, QPoint(0, 0)), widget->size());
    };
    const auto natural_width = [&](const char* name) {
        return installer.find<QWidget>(name)->sizeHint().width();
    };

    // Stretched widgets: horizontal paddings of their row and cell, both sides.
    QCOMPARE(in_root("input_entry").left(), 20);
    // 20 pixels on each side: 560 wide in a window of 600 and 860 in one of 900. The separators
    // below keep 100 on each side, so they are 400 and 700 wide.
    QCOMPARE(in_root("input_entry").width(), width - 40);
    QCOMPARE(in_root("separator1").left(), 100);
    QCOMPARE(in_root("separator1").width(), width - 200);
    QCOMPARE(in_root("separator2").width(), width - 200);
    QCOMPARE(in_root("dropdown").left(), 20);
    QCOMPARE(in_root("dropdown").width(), width - 40);

    // Two columns of equal weight, each button padded inside its own: each
    // button keeps its natural width and takes half of the width left over,
    // so the longer caption keeps the wider button.
    const QRect folder = in_root("select_folder_button");
    const QRect zip = in_root("select_zip_button");
    const int folder_share = folder.width() - natural_width("select_folder_button");
    const int zip_share = zip.width() - natural_width("select_zip_button");
    // Keeps the test meaningful. If both captions had the same natural width, buttons of equal
    // width could not be told from buttons that got equal shares of the spare width.
    QVERIFY(natural_width("select_folder_button") > natural_width("select_zip_button"));
    // An odd number of spare pixels cannot be halved: 101 would give 50 and 51, hence the
    // tolerance of one.
    QVERIFY2(qAbs(folder_share - zip_share) <= 1,
             qPrintable(QStringLiteral("shares %1 and %2").arg(folder_share).arg(zip_share)));
    QCOMPARE(folder.left(), 20);
    // QRect::right() is the last pixel inside the rectangle, so + 1 gives the first one after it.
    // The two tens are the right padding of the folder button and the left padding of the zip
    // button. The rows further down use bottom() in the same way.
    QCOMPARE(zip.left(), folder.right() + 1 + 10 + 10);
    QCOMPARE(zip.right() + 1 + 10 + 10, width);

    // Labels keep their natural width on the left.
    for (const char* label : {"input_label", "selected_folder_label", "selected_folder"}) {
        QCOMPARE(in_root(label).left(), 20);
        QCOMPARE(in_root(label).width(), natural_width(label));
    }

    // Stacked rows: the paddings of neighbours add up.
    QCOMPARE(in_root("button_frame").top(), 10);
    // From the end of the frame: 10 for the frame's own lower padding, then 5 for the separator's
    // upper one. Below the separator the same two values come in the opposite order.
    QCOMPARE(in_root("separator1").top(), in_root("button_frame").bottom() + 1 + 10 + 5);
    QCOMPARE(in_root("selection_frame").top(), in_root("separator1").bottom() + 1 + 5 + 10);
    QCOMPARE(in_root("separator2").top(), in_root("selection_frame").bottom() + 1 + 10 + 5);
    QCOMPARE(in_root("options_frame").top(), in_root("separator2").bottom() + 1 + 5 + 10);
    QCOMPARE(in_root("input_label").top(), 10 + 10);
    QCOMPARE(in_root("input_entry").top(), in_root("input_label").bottom() + 1);
    QCOMPARE(in_root("select_folder_button").top(), in_root("input_entry").bottom() + 1 + 10 + 10);
    // Both sides are inclusive bottoms, so the + 1 of the other rows cancels out and the padding
    // of 10 alone remains.
    QCOMPARE(in_root("button_frame").bottom(), in_root("select_zip_button").bottom() + 10);
    QCOMPARE(in_root("dropdown").top(), in_root("options_frame").top() + 10);
}

void TestInterface::typing_text_that_is_no_link() {
    Installer installer;
    // A valid choice comes first, so that the refusal has something to take away: an enabled
    // drop-down, a type and a path.
    installer.pick_folder(QStringLiteral("/home/player/Pack"));
    QVERIFY(installer.dropdown()->isEnabled());

    QTest::keyClicks(installer.entry(), QStringLiteral("ab"));
    QCOMPARE(installer.selection_label()->text(), invalid_link);
    QVERIFY(!installer.dropdown()->isEnabled());
    QCOMPARE(installer.ui.file_type, QString());
    QCOMPARE(installer.ui.file_path, QString());
    // A refused text is remembered too. Were it not, the next key release would see a difference
    // again and repeat the check.
    QCOMPARE(installer.ui.input_entry_previous_value, QStringLiteral("ab"));

    // An empty entry is a changed text like any other, not the start state.
    installer.pick_folder(QStringLiteral("/home/player/Pack"));
    // The entry still holds "ab" and a folder is chosen again, so the label can only become
    // invalid through these two key releases, the second of which sees an empty entry.
    QTest::keyClick(installer.entry(), Qt::Key_Backspace);
    QTest::keyClick(installer.entry(), Qt::Key_Backspace);
    QCOMPARE(installer.entry()->text(), QString());
    QCOMPARE(installer.selection_label()->text(), invalid_link);
    QVERIFY(!installer.dropdown()->isEnabled());
}

void TestInterface::key_release_without_change_does_nothing() {
    Installer installer;
    QLineEdit* entry = installer.entry();
    // The entry has to hold an already checked "ab" before the folder is picked. From then on the
    // label shows the folder, and a check that should not happen would betray itself by replacing
    // it with the invalid link message.
    QTest::keyClicks(entry, QStringLiteral("ab"));
    installer.pick_folder(QStringLiteral("/home/player/Pack"));
    const QString chosen = picked_label(QStringLiteral("/home/player/Pack"));
    QCOMPARE(installer.selection_label()->text(), chosen);

    for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Home, Qt::Key_End, Qt::Key_Shift})
        QTest::keyClick(entry, key);
    QCOMPARE(installer.selection_label()->text(), chosen);

    // Pasting the same text over itself.
    QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(entry, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(entry, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(entry->text(), QStringLiteral("ab"));
    QCOMPARE(installer.selection_label()->text(), chosen);
    QVERIFY(installer.dropdown()->isEnabled());

    // A change without a key release, like a paste with the mouse, waits for the next one.
    entry->setText(QStringLiteral("abc"));
    QCOMPARE(installer.selection_label()->text(), chosen);
    // End changes nothing in the text. Its release is merely the first occasion to notice that
    // "abc" differs from the remembered "ab".
    QTest::keyClick(entry, Qt::Key_End);
    QCOMPARE(installer.selection_label()->text(), invalid_link);
    QCOMPARE(installer.ui.file_type, QString());
}

void TestInterface::typed_link_is_checked_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("file_path");

    const QString found = QStringLiteral("✅ Pack.zip depuis Google Drive");
    // Both usable forms are expected to give the same file_path: a sharing link is turned into the
    // direct link, and a direct link is kept.
    QTest::newRow("sharing link") << drive->share_link("page") << found
                                  << drive->direct_link("page");
    QTest::newRow("direct link") << drive->direct_link("page") << found
                                 << drive->direct_link("page");
    QTest::newRow("file missing") << drive->direct_link("missing") << invalid_link << QString();
    QTest::newRow("first link of the page empty")
        << drive->direct_link("empty-a") << invalid_link << QString();
    // The host and the identifier are those of a file that exists, yet this form of address is
    // expected to be refused: only the sharing and direct forms above are accepted.
    QTest::newRow("sharing link without identifier")
        << QStringLiteral("https://%1/open?id=page").arg(drive->host()) << invalid_link
        << QString();
}

// Each row starts from a chosen folder, which the link's outcome replaces.
void TestInterface::typed_link_is_checked() {
    QFETCH(QString, link);
    QFETCH(QString, label);
    QFETCH(QString, file_path);
    // An empty file_path in the row stands for a refusal, and the expectations on the drop-down,
    // the type and the file name all follow from it.
    const bool usable = !file_path.isEmpty();

    Installer installer;
    installer.pick_folder(QStringLiteral("/home/player/Pack"));
    installer.type_ending_with_last_key(link);

    QCOMPARE(installer.selection_label()->text(), label);
    QCOMPARE(installer.dropdown()->isEnabled(), usable);
    QCOMPARE(installer.ui.file_path, file_path);
    QCOMPARE(installer.ui.file_type, usable ? QStringLiteral("google drive") : QString());
    QCOMPARE(installer.ui.filename, usable ? QStringLiteral("Pack.zip") : QString());
    QCOMPARE(installer.ui.input_entry_previous_value, link);
}

void TestInterface::pickers_data() {
    QTest::addColumn<QString>("picker");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("file_type");

    QTest::newRow("folder") << "folder"
                            << "/home/player/My Pack" << picked_label("/home/player/My Pack")
                            << "folder";
    QTest::newRow("zip") << "zip"
                         << "/home/player/Pack.1.2.zip" << picked_label("/home/player/Pack.1.2.zip")
                         << "zip";
    // More than 300 characters cannot fit in a window 600 pixels wide. This row gives the size
    // check at the end of the test something to catch.
    const QString long_path = "/home/player/" + QString(300, u'x');
    QTest::newRow("folder with a long path")
        << "folder" << long_path << picked_label(long_path) << "folder";
    // Qt's dialogs answer with forward slashes on Windows as well. The row shows that the label
    // and file_path turn them into the system's own separators there and leave them alone
    // elsewhere.
    QTest::newRow("zip picked on Windows") << "zip"
                                           << "C:/Users/player/Pack.zip"
#ifdef Q_OS_WIN
                                           << "✅ C:\\Users\\player\\Pack.zip"
#else
                                           << "✅ C:/Users/player/Pack.zip"
#endif
                                           << "zip";
    QTest::newRow("folder cancelled") << "folder"
                                      << "" << folder_cancelled << "";
    QTest::newRow("zip cancelled") << "zip"
                                   << "" << zip_cancelled << "";
}

// Each row starts from an earlier archive, which the new answer replaces or discards.
void TestInterface::pickers() {
    QFETCH(QString, picker);
    QFETCH(QString, answer);
    QFETCH(QString, label);
    QFETCH(QString, file_type);

    Installer installer;
    installer.ui.ask_zip_file = [] { return QStringLiteral("/home/player/Earlier.zip"); };
    QTest::mouseClick(installer.find<QPushButton>("select_zip_button"), Qt::LeftButton);
    QVERIFY(installer.dropdown()->isEnabled());

    // Records which picker was asked and how often. A button wired to the other picker, or one
    // that asks twice, fails the comparison even though the answer is the same.
    QStringList asked;
    installer.ui.ask_folder = [&] {
        asked << "folder";
        return answer;
    };
    installer.ui.ask_zip_file = [&] {
        asked << "zip";
        return answer;
    };
    const QByteArray button = "select_" + picker.toLatin1() + "_button";
    QTest::mouseClick(installer.find<QPushButton>(button.constData()), Qt::LeftButton);

    QCOMPARE(asked, QStringList{picker});
    QCOMPARE(installer.selection_label()->text(), label);
    QCOMPARE(installer.ui.file_type, file_type);
    // This holds for a cancel too: an empty answer stays empty, so the path of the earlier archive
    // has to be gone.
    QCOMPARE(installer.ui.file_path, QDir::toNativeSeparators(answer));
    QCOMPARE(installer.dropdown()->isEnabled(), !answer.isEmpty());
    // However long the path, the window keeps its size rather than growing off
    // screen; the growth would come after a few rounds of layout requests.
    QTest::qWait(50);
    QCOMPARE(installer.root->size(), QSize(600, 300));
}

void TestInterface::folder_after_link_keeps_filename() {
    Installer installer;
    installer.type_ending_with_last_key(drive->direct_link("page"));
    QCOMPARE(installer.ui.file_type, QStringLiteral("google drive"));

    installer.pick_folder(QStringLiteral("/home/player/Pack"));
    QCOMPARE(installer.ui.file_type, QStringLiteral("folder"));
    QCOMPARE(installer.ui.file_path, QDir::toNativeSeparators("/home/player/Pack"));
    // The name found for the link outlives the choice of a folder, and so does the text of the
    // entry. The file name alone therefore does not tell what is selected; file_type does.
    QCOMPARE(installer.ui.filename, QStringLiteral("Pack.zip"));
    QCOMPARE(installer.entry()->text(), drive->direct_link("page"));
    QCOMPARE(installer.ui.input_entry_previous_value, drive->direct_link("page"));
}

void TestInterface::pasted_link_loses_surrounding_blanks_data() {
    QTest::addColumn<QString>("pasted");
    QTest::newRow("direct link, trailing blank") << drive->direct_link("page") + " ";
    QTest::newRow("direct link, trailing line break") << drive->direct_link("page") + "\n";
    QTest::newRow("sharing link, leading blank, Windows line break")
        << " " + drive->share_link("page") + "\r\n";
}

void TestInterface::pasted_link_loses_surrounding_blanks() {
    QFETCH(QString, pasted);
    Installer installer;
    QGuiApplication::clipboard()->setText(pasted);

    // Declared outside the braces because the capture lives only for the paste, while its lines
    // are compared after it has ended.
    QStringList console;
    {
        ConsoleCapture capture;
        QTest::keyClick(installer.entry(), Qt::Key_V, Qt::ControlModifier);
        console = capture.lines();
    }

    // The entry and the remembered value keep the blanks; only the link that is checked loses
    // them. Remembering the trimmed text instead would leave it different from the entry, and the
    // next key release would look like a change.
    QCOMPARE(installer.entry()->text(), pasted);
    QCOMPARE(installer.ui.input_entry_previous_value, pasted);
    // A single line means that the whole paste cost one check.
    QCOMPARE(console, QStringList{"Le fichier existe."});
    QCOMPARE(installer.selection_label()->text(), QStringLiteral("✅ Pack.zip depuis Google Drive"));
    QCOMPARE(installer.ui.file_type, QStringLiteral("google drive"));
    QCOMPARE(installer.ui.file_path, drive->direct_link("page"));
    QVERIFY(installer.dropdown()->isEnabled());
}

void TestInterface::markup_in_a_name_is_shown_literally_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("label");

    // The fake service names the file after the identifier, which the link encodes.
    QTest::newRow("Drive file name")
        << "link" << drive->direct_link("warn-%3Cb%3EBig%3C%2Fb%3E%20Pack.zip")
        << "✅ <b>Big</b> Pack.zip depuis Google Drive";
    // The slash of "</i>" is a separator as far as the path is concerned, so on Windows it is
    // shown as a backslash. The test makes sure first that the resulting label would still pass
    // for markup.
    QTest::newRow("folder path") << "folder"
                                 << "/home/player/<i>Packs</i>/Big Pack"
                                 << picked_label("/home/player/<i>Packs</i>/Big Pack");
}

void TestInterface::markup_in_a_name_is_shown_literally() {
    QFETCH(QString, source);
    QFETCH(QString, given);
    QFETCH(QString, label);
    // Checks the row itself: with a label that Qt would not take for markup, shows_literally would
    // accept an automatic text format and prove nothing.
    QVERIFY(Qt::mightBeRichText(label));

    Installer installer;
    if (source == "link")
        installer.type_ending_with_last_key(given);
    else
        installer.pick_folder(given);

    // text() returns the source string even when the label renders it as markup, so this
    // comparison cannot replace the next one.
    QCOMPARE(installer.selection_label()->text(), label);
    QVERIFY(shows_literally(installer.selection_label()));
}

// Each row starts from a chosen folder. The drag comes to the main window's
// own window, which hands it to the widget under it as it does the system's;
// the drop is sent even after a refused enter, to show that Qt then keeps it
// from the window as the system would.
void TestInterface::drops_select_as_pickers_and_entry_do_data() {
    // The two label columns separate hovering from dropping. A drag that will be taken leaves the
    // label alone until the drop. A refused one explains itself while still over the window, and
    // the message stays after the drop.
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("over");
    QTest::addColumn<bool>("during_run");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("label_while_over");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("file_type");
    QTest::addColumn<QString>("file_path");
    QTest::addColumn<QString>("entry");

    // A selection names its path as the system writes it.
    const QString chosen = QDir::toNativeSeparators(QStringLiteral("/home/player/Earlier"));
    const QString earlier = "✅ " + chosen;
    const QString found = QStringLiteral("✅ Pack.zip depuis Google Drive");
    // A refusal adds a line above the selection and does not replace it: "❌ ..." comes first, then
    // the earlier "✅ ...". The type and the path stay those of the earlier folder in these rows.
    const QString not_a_pack =
        QStringLiteral("❌ « notes.txt » n'est ni un .zip ni un dossier\n") + earlier;
    const QString several =
        QStringLiteral("❌ Déposez un seul .zip, dossier ou lien à la fois\n") + earlier;
    const QString unusable =
        QStringLiteral("❌ Seuls un .zip, un dossier ou un lien peuvent être déposés ici\n") +
        earlier;
    const QString zip = QDir::toNativeSeparators(dropped.filePath(QStringLiteral("Pack.zip")));
    const QString capitals =
        QDir::toNativeSeparators(dropped.filePath(QStringLiteral("Old Pack.ZIP")));
    const QString folder = QDir::toNativeSeparators(dropped.filePath(QStringLiteral("Pack")));
    const QString share = drive->share_link("page");
    const QString direct = drive->direct_link("page");

    QTest::newRow(".zip file") << QList{dropped_file("Pack.zip")} << ""
                               << "selected_folder" << false << true << earlier << "✅ " + zip
                               << "zip" << zip << "";
    QTest::newRow(".ZIP file, in capitals") << QList{dropped_file("Old Pack.ZIP")} << ""
                                            << "selected_folder" << false << true << earlier
                                            << "✅ " + capitals << "zip" << capitals << "";
    // The URL ends with a slash but the selection must not, so the label and file_path are
    // expected without it.
    QTest::newRow("folder, its URL ending with a slash")
        << QList{QUrl::fromLocalFile(folder + "/")} << ""
        << "dropdown" << false << true << earlier << "✅ " + folder << "folder" << folder << "";
    // Unlike a paste, which keeps its blanks in the entry, a dropped text arrives there trimmed:
    // the entry is expected to hold the bare sharing link, while file_path holds the direct one.
    QTest::newRow("sharing link as a text, with its line break, on the entry")
        << QList<QUrl>{} << " " + share + "\n"
        << "input_entry" << false << true << earlier << found << "google drive" << direct << share;
    QTest::newRow("one link as a URL list, with its text, as a browser drags it")
        << QList{QUrl(direct)} << direct << "selected_folder" << false << true << earlier << found
        << "google drive" << direct << direct;
    QTest::newRow(".txt file") << QList{dropped_file("notes.txt")} << ""
                               << "selected_folder" << false << false << not_a_pack << not_a_pack
                               << "folder" << chosen << "";
    // Either of the two would be accepted alone; it is the count that gets them refused.
    QTest::newRow("two files") << QList{dropped_file("Pack.zip"), dropped_file("Pack")} << ""
                               << "selected_folder" << false << false << several << several
                               << "folder" << chosen << "";
    QTest::newRow("text that is no link, on the entry")
        << QList<QUrl>{} << "Pack.zip"
        << "input_entry" << false << false << unusable << unusable << "folder" << chosen << "";
    // The one refusal without a message: during a run the label and the selection stay exactly as
    // they were.
    QTest::newRow(".zip file during a run")
        << QList{dropped_file("Pack.zip")} << ""
        << "selected_folder" << true << false << earlier << earlier << "folder" << chosen << "";
}

void TestInterface::drops_select_as_pickers_and_entry_do() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(QString, over);
    QFETCH(bool, during_run);
    QFETCH(bool, taken);
    QFETCH(QString, label_while_over);
    QFETCH(QString, label);
    QFETCH(QString, file_type);
    QFETCH(QString, file_path);
    QFETCH(QString, entry);

    Installer installer;
    QVERIFY(QTest::qWaitForWindowExposed(installer.root));
    installer.pick_folder(QStringLiteral("/home/player/Earlier"));
    Gate go;
    // The job waits at the gate, so the run is certain to be still going while the drag comes and
    // goes.
    if (during_run)
        installer.ui.start_transfer_process([&](const QString&) { go.wait(); },
                                            QStringLiteral("C:\\Instances"));
    // QCOMPARE returns from the test at the first failure. The guard opens the gate on that path
    // as well; without it the job would wait for ever and its thread could not be joined. It is
    // declared after the gate, so it runs before the gate is destroyed.
    const auto end_run = qScopeGuard([&] {
        go.open();
        installer.ui.wait_for_transfer();
    });

    QMimeData data;
    // Each format is set only if the row gives one, so that a drag of text carries no URL list at
    // all and a drag of files no text.
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.isEmpty())
        data.setText(text);
    const DragOver drag(installer.root, installer.find<QWidget>(over.toLatin1().constData()), data);
    QCOMPARE(drag.entered(), taken);
    // The action of a refused drag says nothing. For an accepted one, Copy shows that the window
    // chose it itself, since the Shift key held asks for a move.
    if (taken)
        QCOMPARE(drag.action(), Qt::CopyAction);
    QCOMPARE(installer.selection_label()->text(), label_while_over);

    QCOMPARE(drag.drop(), taken);
    QCOMPARE(installer.selection_label()->text(), label);
    QCOMPARE(installer.ui.file_type, file_type);
    QCOMPARE(installer.ui.file_path, file_path);
    QCOMPARE(installer.entry()->text(), entry);
    QCOMPARE(installer.dropdown()->isEnabled(), !during_run);
}

void TestInterface::file_gone_before_the_drop_is_refused() {
    QTemporaryDir folder;
    const QString zip = folder.filePath(QStringLiteral("Pack.zip"));
    write_file(zip, "PK");
    Installer installer;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(zip)});

    const DragOver drag(installer.root, installer.selection_label(), data);
    QVERIFY(drag.entered());
    // The file goes away between the enter, which was accepted, and the drop. The answer given at
    // the enter is therefore not enough, and the drop has to look again.
    QVERIFY(QFile::remove(zip));
    QVERIFY(!drag.drop());
    QCOMPARE(installer.selection_label()->text(), QStringLiteral("❌ « Pack.zip » est introuvable"));
    // Nothing had been chosen before, so the message stands alone in the label, without the second
    // line that the other refusals keep.
    QCOMPARE(installer.ui.file_type, QString());
}

void TestInterface::real_pickers_keep_nothing_and_write_french_data() {
    QTest::addColumn<QString>("picker");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("zip_size");
    QTest::addColumn<QString>("file_type");

    // The folder picker lists folders only.
    QTest::newRow("folder") << "folder"
                            << "Pack"
                            << ""
                            << "folder";
    QTest::newRow("zip") << "zip"
                         << "Pack.zip"
                         << "2 octets"
                         << "zip";
}

// Qt's own dialog, on a system whose locale is not French, in a home of its
// own: the player reads the listing, types a name and presses Enter.
void TestInterface::real_pickers_keep_nothing_and_write_french() {
    QFETCH(QString, picker);
    QFETCH(QString, typed);
    QFETCH(QString, zip_size);
    QFETCH(QString, file_type);
#ifdef Q_OS_WIN
    QSKIP("Windows shows the system's own dialog, not Qt's; its history stays in the registry "
          "(README)");
#endif
    // A precondition: on a French system the listing could be French through the locale alone, and
    // the test would say nothing about the installer.
    QVERIFY(QLocale::system().language() != QLocale::French);

    QTemporaryDir home;
    // The dialog keeps its history in the user's settings. Pointing the home and the configuration
    // folder at an empty directory protects those of whoever runs the tests and lets the end of
    // the test see whether anything was written. The guard puts both variables back even after a
    // failed check.
    const QByteArray saved_home = qgetenv("HOME");
    const QByteArray saved_config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", saved_home);
        qputenv("XDG_CONFIG_HOME", saved_config);
    });

    QTemporaryDir packs;
    const QString folder = packs.filePath(QStringLiteral("Pack"));
    const QString zip = packs.filePath(QStringLiteral("Pack.zip"));
    QVERIFY(QDir(packs.path()).mkdir(QStringLiteral("Pack")));
    write_file(zip, "PK");
    // A local time, as the listing shows local times, so the expected text does not depend on the
    // time zone. Day 5 and month 3 differ, which shows their order, and 14:07 shows a 24-hour
    // clock.
    const QDateTime modified(QDate(2026, 3, 5), QTime(14, 7));
    for (const QString& path : {folder, zip})
        std::filesystem::last_write_time(base::native_filesystem_path(path),
                                         std::chrono::file_clock::from_sys(std::chrono::sys_seconds(
                                             std::chrono::seconds(modified.toSecsSinceEpoch()))));

    Installer installer;
    QStringList folder_row;
    QString shown_zip_size;
    // Set up before the click because the click does not return until the dialog is closed. The
    // timer fires inside the dialog's own loop, where the dialog can be found as the active modal
    // widget.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->setDirectory(packs.path());
        const QAbstractItemView* listing = dialog->findChild<QTreeView*>("treeView");
        // Collects the cells of the row whose first column is the given name: name, size, type and
        // date. A name that is not listed gives an empty list, and value() on it gives an empty
        // string, so no caller needs to check the length.
        const auto row_of = [&](const QString& name) {
            QStringList texts;
            const QAbstractItemModel* model = listing->model();
            for (int row = 0; row < model->rowCount(listing->rootIndex()); ++row) {
                const QModelIndex first = model->index(row, 0, listing->rootIndex());
                if (first.data().toString() != name)
                    continue;
                for (int column = 0; column < model->columnCount(first.parent()); ++column)
                    texts << first.siblingAtColumn(column).data().toString();
            }
            return texts;
        };
        // The folder's details come from a thread of the dialog's.
        for (int wait = 0; wait < 250 && row_of("Pack").value(2).isEmpty(); ++wait)
            QTest::qWait(20);
        // The wait above ends after at most 250 rounds of 20 ms, that is 5 seconds. The rows are
        // read whatever has come by then, and the comparisons at the end judge them.
        folder_row = row_of("Pack");
        shown_zip_size = row_of("Pack.zip").value(1);

        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        QTest::keyClicks(name, typed);
        QTest::keyClick(name, Qt::Key_Return);
        // If Return did not close the dialog, its loop would hold the test for ever. Rejecting it
        // lets the click return, and the comparison of the label then fails.
        if (dialog->isVisible())
            dialog->reject();
    });
    const QByteArray button = "select_" + picker.toLatin1() + "_button";
    QTest::mouseClick(installer.find<QPushButton>(button.constData()), Qt::LeftButton);

    const QString chosen = packs.filePath(typed);
    QCOMPARE(installer.selection_label()->text(), "✅ " + chosen);
    QCOMPARE(installer.ui.file_type, file_type);
    // A folder has no size, hence the empty second cell. The type and the date are the cells that
    // show the French texts.
    QCOMPARE(folder_row, (QStringList{"Pack", "", "Dossier", "05/03/2026 14:07"}));
    QCOMPARE(shown_zip_size, zip_size);
    // The home must still be empty: neither a history nor a settings file may be left by the
    // dialog.
    QCOMPARE(entries_of(home.path()), QStringList{});
}

// Closing the progress window asks the run to stop; a job that had nothing
// left to stop ends as any other does, and the window says it was stopping
// rather than show reports the player no longer waits for.
void TestInterface::run_shows_reports_then_ends_the_program_data() {
    QTest::addColumn<bool>("close_progress_window");
    // Each string is the bar's value, a space and the label's text, as they were painted. In the
    // second row the reports of 50 and 100 are absent, though the job makes the same calls in
    // both.
    QTest::addColumn<QStringList>("painted");

    QTest::newRow("progress window left open")
        << false
        << QStringList{"0 Lancement...", "0 Copie du dossier vers le dossier des instances",
                       "50 Moitié", "100 Terminé"};
    QTest::newRow("progress window closed by the user")
        << true << QStringList{"0 Lancement...", "0 Annulation..."};
}

void TestInterface::run_shows_reports_then_ends_the_program() {
    QFETCH(bool, close_progress_window);
    QFETCH(QStringList, painted);

    LauncherMachine machine;
    const QString shortcut = machine.shortcut("APPDATA", "Modrinth App", "Modrinth App.lnk");
    Installer installer;
    Interface& ui = installer.ui;
    installer.pick_folder(QStringLiteral("/home/player/Pack"));
    // Set by hand because the run is started directly, without the drop-down. It is what makes the
    // Modrinth shortcut created above the one expected to be opened at the end.
    ui.application = QStringLiteral("- Modrinth");

    Gate go;
    // Written by the job's thread and read by the test only after wait_for_transfer(), so the two
    // accesses never overlap.
    QString given_path;
    ui.start_transfer_process(
        [&](const QString& instances_path) {
            go.wait();
            given_path = instances_path;
            ui.update_progress(0, QStringLiteral("Copie du dossier vers le dossier des instances"));
            ui.update_progress(50, QStringLiteral("Moitié"));
            ui.update_progress(100, QStringLiteral("Terminé"));
            ui.finish_transfer_process();
        },
        QStringLiteral("C:\\Instances"));

    // Found under the root, so the progress window must be a child of the main window, although it
    // is a top-level window of its own, as the isWindow() check below requires.
    QWidget* progress = installer.find<QWidget>("progress_window");
    QVERIFY(progress);
    QVERIFY(QTest::qWaitForWindowExposed(progress));
    PaintedProgress recorder(ui.progress_label, ui.progress_bar);
    QCOMPARE(progress->windowTitle(), QStringLiteral("Tranfère du modpack"));
    // As wide as ever, and as tall as its Cancel button needs.
    QCOMPARE(progress->width(), 300);
    QVERIFY(progress->height() >= 75);
    QVERIFY(progress->rect().contains(
        QRect(ui.cancel_button->mapTo(progress, QPoint(0, 0)), ui.cancel_button->size())));
    QVERIFY(progress->isWindow());
    QVERIFY(progress->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(ui.progress_label->text(), QStringLiteral("Lancement..."));
    QCOMPARE(ui.progress_bar->value(), 0);
    QCOMPARE(ui.progress_bar->maximum(), 100);

    // The main window takes no input while the progress window stays usable.
    QVERIFY(progress->isEnabled());
    for (const char* control :
         {"input_entry", "select_folder_button", "select_zip_button", "dropdown"})
        QVERIFY2(!installer.find<QWidget>(control)->isEnabled(), control);
    // Counts the calls of the picker. A click on a disabled button must not reach it, so the count
    // has to stay at 0.
    int asked = 0;
    ui.ask_folder = [&] {
        ++asked;
        return QString();
    };
    QTest::mouseClick(installer.find<QPushButton>("select_folder_button"), Qt::LeftButton);
    QCOMPARE(asked, 0);
    QVERIFY(!installer.root->close());
    QVERIFY(installer.root->isVisible());
    progress->repaint(); // the recording starts from what the window shows now
    if (close_progress_window) {
        // close() returning false means that the window refused to close: the request is turned
        // into a cancel and the window stays to report it.
        QVERIFY(!progress->close());
        QVERIFY(progress->isVisible());
    }

    // The whole job runs while the interface thread is held: the launcher must
    // wait for the thread's turn, which paints "Terminé" first.
    bool opened_before_painted = false;
    QCOMPARE(run_event_loop([&] {
                 go.open();
                 // The interface thread blocks here until the job's thread has ended. This can
                 // only work if the job's reports are queued and do not wait for the interface to
                 // handle them; a blocking report would leave the two threads waiting for each
                 // other.
                 ui.transfer_thread->wait();
                 for (int wait = 0; wait < 10 && !opened_before_painted; ++wait) {
                     // Up to 10 rounds of 50 ms, half a second in which the interface handles no
                     // event. A launcher opened during that time could not have waited for the
                     // last report to be painted.
                     QThread::msleep(50);
                     opened_before_painted = !machine.opened().isEmpty();
                 }
             }),
             0);
    ui.wait_for_transfer();
    QVERIFY(!opened_before_painted);

    // The root is a guarded pointer that turns null when the window is destroyed, which the end of
    // a run is expected to do.
    QVERIFY(installer.root.isNull());
    QCOMPARE(given_path, QStringLiteral("C:\\Instances"));
    QCOMPARE(recorder.painted, painted);
    // Expected in both rows: after the window was closed the last report still sets the value,
    // even though it was never painted.
    QCOMPARE(ui.progress_var, 100.0);
    // Opening the shortcut may take a moment, hence the retries. The list must hold exactly one
    // entry, so the launcher is opened once.
    QTRY_COMPARE(machine.opened(), QStringList{base::to_native(shortcut)});
}

void TestInterface::failed_run_gives_the_window_back_data() {
    QTest::addColumn<bool>("operation_error");
    QTest::addColumn<bool>("close_progress_window");
    QTest::addColumn<base::Failure>("failure");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("detail");

    // The detail carries the full path, while the reason shown to the player names only the file.
    const QString no_space = QStringLiteral("cannot write \"C:\\Instances\\Pack\\mods\\"
                                            "a-rather-long-mod-name-1.20.1.jar\" (No space left "
                                            "on device)");
    QTest::newRow("operation error, long reason")
        << true << false
        << base::Failure{.kind = base::FailureKind::file_not_written,
                         .cause = base::Cause::disk_full,
                         .path = "C:\\Instances\\Pack\\mods\\a-rather-long-mod-name-1.20.1.jar",
                         .detail = no_space}
        << typeset("Plus de place sur le disque pour écrire « a-rather-long-mod-name-1.20.1.jar ». "
                   "Libérez de la place, puis réessayez.")
        << no_space;
    // The job throws an int here, so the Failure of the row is not used. This covers what is
    // thrown without being an OperationError.
    QTest::newRow("anything else thrown")
        << false << false << base::Failure{} << "Une erreur inattendue a interrompu l'installation."
        << "unknown error";
    QTest::newRow("reason naming a file with markup")
        << true << false
        << base::Failure{.kind = base::FailureKind::archive_unreadable,
                         .cause = base::Cause::not_a_zip,
                         .archive = "C:\\Packs\\<b>Big <i>Pack.zip",
                         .detail = "Not a zip archive"}
        << typeset("Impossible d'ouvrir l'archive « <b>Big <i>Pack.zip » : ce n'est pas un "
                   "fichier .zip valide.")
        << "Not a zip archive";
    // The job fails as in the other rows, but because the stop was asked for first, neither its
    // reason nor its detail may be shown.
    QTest::newRow("progress window closed by the user")
        << true << true
        << base::Failure{.kind = base::FailureKind::source_unreadable,
                         .cause = base::Cause::permission_denied,
                         .path = "C:\\Pack\\a.jar",
                         .detail = "Permission denied"}
        << typeset("Impossible de lire « a.jar » : accès refusé. Vérifiez les droits sur ce "
                   "fichier, puis réessayez.")
        << "Permission denied";
}

void TestInterface::failed_run_gives_the_window_back() {
    QFETCH(bool, operation_error);
    QFETCH(bool, close_progress_window);
    QFETCH(base::Failure, failure);
    QFETCH(QString, reason);
    QFETCH(QString, detail);

    Installer installer;
    Interface& ui = installer.ui;
    installer.pick_folder(QStringLiteral("/home/player/Pack"));
    Gate go;
    const auto job = [&](const QString&) {
        go.wait();
        ui.update_progress(0, QStringLiteral("Copie du dossier vers le dossier des instances"));
        if (operation_error)
            throw base::OperationError(failure);
        throw 42;
    };

    QStringList console;
    bool given_back = false;
    {
        ConsoleCapture capture;
        ui.start_transfer_process(job, QStringLiteral("C:\\Instances"));
        // Closed while the job is still at the gate, so the stop request is certain to come before
        // the exception.
        if (close_progress_window)
            ui.progress_window->close();
        go.open();
        // The failure reaches the window through the event loop, which qWaitFor keeps running. The
        // result is kept in a variable because a QVERIFY here would return before the job's thread
        // has been waited for.
        given_back = QTest::qWaitFor([&] { return installer.content()->isEnabled(); });
        ui.wait_for_transfer();
        console = capture.lines();
    }

    QVERIFY(given_back);
    // Closed during the run, the window asked it to stop: whatever the job
    // then stopped on, the player is told the run was cancelled.
    const QString shown = close_progress_window ? QStringLiteral("Installation annulée.")
                                                : "❌ " + failure_text + reason;
    // A cancelled run prints the same sentence as the window, with no detail. A failed one prints
    // its reason without the cross and adds the detail.
    QCOMPARE(console, QStringList{close_progress_window
                                      ? shown
                                      : failure_text + reason + " [détail : " + detail + "]"});
    QCOMPARE(ui.progress_label->text(), shown);
    QVERIFY(shows_literally(ui.progress_label));
    QVERIFY(ui.progress_window->isVisible());
    // The whole reason shows, within the window's width.
    QLabel* label = ui.progress_label;
    QCOMPARE(ui.progress_window->width(), 300);
    // The width is fixed, so a long reason has to wrap and the label has to grow. heightForWidth()
    // tells how high the wrapped text is, and the layout gets there only after some events, hence
    // the retries.
    QTRY_VERIFY(label->height() >= label->heightForWidth(label->width()));
    QVERIFY(ui.progress_window->rect().contains(
        QRect(label->mapTo(ui.progress_window, QPoint(0, 0)), label->size())));
    QVERIFY(label->geometry().bottom() < ui.progress_bar->geometry().top());

    // The selection is as it was, so that the user can choose again.
    QCOMPARE(ui.file_type, QStringLiteral("folder"));
    QCOMPARE(installer.selection_label()->text(),
             picked_label(QStringLiteral("/home/player/Pack")));
    QVERIFY(installer.dropdown()->isEnabled());
    // A close request that is refused during a run has to work again once the run is over.
    QVERIFY(installer.root->close());
    QTRY_VERIFY(installer.root.isNull());
}

// The real job on a damaged archive: the window says it in French, naming the
// archive by its name; the console line adds libzip's words and the full path.
void TestInterface::damaged_archive_is_told_in_french() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString archive = folder.filePath(QStringLiteral("Pack abîmé.zip"));
    QFile damaged(archive);
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    // The bytes begin as a zip does, but the directory that a zip needs at its end is absent. The
    // extension and the first bytes thus look right, and only opening the archive shows the
    // damage.
    damaged.write(QByteArray("PK\x03\x04 then nothing an archive would hold").repeated(40));
    damaged.close();
    const QString instances = folder.filePath(QStringLiteral("instances"));
    // The destination exists, so the archive is the only thing that can fail.
    QVERIFY(QDir().mkpath(instances));

    Installer installer;
    Interface& ui = installer.ui;
    ui.ask_zip_file = [&] { return archive; };
    QTest::mouseClick(installer.find<QPushButton>("select_zip_button"), Qt::LeftButton);
    QCOMPARE(ui.file_path, QDir::toNativeSeparators(archive));

    QStringList console;
    {
        ConsoleCapture capture;
        ui.start_transfer_process([&](const QString& path) { ui.transfer_zip(path); }, instances);
        QVERIFY(QTest::qWaitFor([&] { return installer.content()->isEnabled(); }));
        ui.wait_for_transfer();
        console = capture.lines();
    }

    const QString reason = typeset("Impossible d'ouvrir l'archive « Pack abîmé.zip » : ce n'est "
                                   "pas un fichier .zip valide.");
    QCOMPARE(ui.progress_label->text(), "❌ " + failure_text + reason);
    // The window names the archive without its folder; the full path belongs to the console line
    // alone.
    QVERIFY(!ui.progress_label->text().contains(folder.path()));
    QCOMPARE(console.size(), 1);
    // The detail names the archive as Explorer writes its path.
    QCOMPARE(console.first(), failure_text + reason + " [détail : Cannot open the archive \"" +
                                  QDir::toNativeSeparators(archive) + "\": Not a zip archive.]");
    QVERIFY(installer.root->close());
    QTRY_VERIFY(installer.root.isNull());
}

void TestInterface::missing_instances_folder_then_same_entry_again() {
    LauncherMachine machine;
    const QTemporaryDir sources;
    QVERIFY(QDir().mkpath(sources.filePath("Pack")));
    // Opening for writing creates an empty file, and the temporary QFile closes it at once. One
    // file is enough to see at the end that the folder was copied.
    QFile(sources.filePath("Pack/a.txt")).open(QIODevice::WriteOnly);
    machine.shortcut("PROGRAMDATA", "", "CurseForge.lnk");

    Installer installer;
    installer.pick_folder(sources.filePath("Pack"));
    QComboBox* dropdown = installer.dropdown();

    QStringList console;
    {
        ConsoleCapture capture;
        installer.choose_from_list(0);
        console = capture.lines();
    }
    const QString relative = QStringLiteral("curseforge\\minecraft\\Instances");
    QStringList candidates;
    // The order matters: these are the places searched, one console line for each, and the
    // comparison is made on the whole list.
    for (const char* base :
         {"USERPROFILE", "APPDATA", "LOCALAPPDATA", "PROGRAMFILES", "PROGRAMFILES(X86)"})
        candidates << base::join(machine.variable(base), relative);
    QCOMPARE(console, candidates);
    QCOMPARE(dropdown->currentText(), QStringLiteral("- CurseForge"));
    QCOMPARE(installer.ui.application, QStringLiteral("- CurseForge"));
    QCOMPARE(installer.ui.selected_option, QStringLiteral("- CurseForge"));
    // The choice itself is kept, but with no instances folder no run starts and the window stays
    // usable.
    QVERIFY(installer.ui.progress_window.isNull());
    QVERIFY(installer.content()->isEnabled());
    QCOMPARE(installer.ui.file_type, QStringLiteral("folder"));

    // The same entry chosen again through the open menu.
    const QString instances = machine.folder(curseforge_instances);
    // The list opens on the current entry, so Return alone chooses it again. The index does not
    // change, so the run has to start from the choice itself: code that listened for a change of
    // index would miss it.
    dropdown->showPopup();
    QTRY_VERIFY(dropdown->view()->isVisible());
    QTest::keyClick(dropdown->view(), Qt::Key_Return);
    QVERIFY(!installer.ui.progress_window.isNull());
    QVERIFY(!installer.content()->isEnabled());

    QTRY_VERIFY(installer.root.isNull());
    QVERIFY(QFile::exists(instances + "/Pack/a.txt"));
}

// Each row starts from the caption or from an entry chosen while its launcher
// had no instances folder; both launchers have one by the time of the gesture,
// so any choice would start a run.
void TestInterface::closed_dropdown_chooses_nothing_data() {
    QTest::addColumn<int>("current_row");
    QTest::addColumn<Gesture>("gesture");

    // The directions are picked so that there is always an entry to move to: from the caption at
    // -1 the gestures go down, from the second entry at 1 they go up. One that led nowhere would
    // pass without testing anything.
    QTest::newRow("wheel turned down on the caption") << -1 << turn_wheel(-120);
    QTest::newRow("wheel turned up on the second entry") << 1 << turn_wheel(120);
    QTest::newRow("Down on the caption") << -1 << press_keys({Qt::Key_Down});
    QTest::newRow("Up on the second entry") << 1 << press_keys({Qt::Key_Up});
    QTest::newRow("Page Down on the caption") << -1 << press_keys({Qt::Key_PageDown});
    QTest::newRow("Home on the second entry") << 1 << press_keys({Qt::Key_Home});
    QTest::newRow("End on the caption") << -1 << press_keys({Qt::Key_End});
    QTest::newRow("a dash, which the entries begin with") << -1 << press_keys({Qt::Key_Minus});
}

void TestInterface::closed_dropdown_chooses_nothing() {
    QFETCH(int, current_row);
    QFETCH(Gesture, gesture);

    LauncherMachine machine;
    Installer installer;
    installer.root->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(installer.root));
    installer.pick_folder(QStringLiteral("/home/player/Pack"));
    // Chosen while the machine has no instances folder yet, so the entry becomes current without
    // starting a run. The folders are created only after this line for that reason.
    if (current_row >= 0)
        installer.choose_from_list(current_row);
    machine.folder(curseforge_instances);
    machine.folder(modrinth_instances);
    const QString application = installer.ui.application;
    QComboBox* dropdown = installer.dropdown();

    QStringList console;
    {
        ConsoleCapture capture;
        gesture(dropdown);
        // Lets a run that was merely queued by the gesture start, so that it would show in the
        // checks below.
        QCoreApplication::processEvents();
        console = capture.lines();
    }

    QCOMPARE(console, QStringList()); // no instances folder was looked for
    QCOMPARE(dropdown->currentIndex(), current_row);
    QCOMPARE(installer.ui.application, application);
    QVERIFY(installer.ui.progress_window.isNull());
    QVERIFY(installer.content()->isEnabled());
}

void TestInterface::choice_from_the_opened_list_starts_the_run_data() {
    QTest::addColumn<Gesture>("gesture");

    // The opened list starts on its first entry.
    QTest::newRow("click on the entry") << click_entry(1);
    // F4 opens the list on row 0, Down moves to row 1 and Return chooses it, which is Modrinth.
    // Without the first key, Down would go to the closed drop-down and choose nothing.
    QTest::newRow("F4, Down, Return") << press_keys({Qt::Key_F4, Qt::Key_Down, Qt::Key_Return});
    QTest::newRow("Alt+Down, Down, Return")
        << press_keys({Qt::AltModifier | Qt::Key_Down, Qt::Key_Down, Qt::Key_Return});
    QTest::newRow("Space, Down, Return")
        << press_keys({Qt::Key_Space, Qt::Key_Down, Qt::Key_Return});
}

void TestInterface::choice_from_the_opened_list_starts_the_run() {
    QFETCH(Gesture, gesture);

    LauncherMachine machine;
    // Only Modrinth has a folder here, so landing on the wrong row would start no run.
    const QString instances = machine.folder(modrinth_instances);
    const QTemporaryDir sources;
    QVERIFY(QDir().mkpath(sources.filePath("Pack")));
    QFile(sources.filePath("Pack/a.txt")).open(QIODevice::WriteOnly);

    Installer installer;
    installer.root->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(installer.root));
    installer.pick_folder(sources.filePath("Pack"));
    gesture(installer.dropdown());

    QCOMPARE(installer.ui.application, QStringLiteral("- Modrinth"));
    QCOMPARE(installer.dropdown()->currentText(), QStringLiteral("- Modrinth"));
    QVERIFY(!installer.ui.progress_window.isNull());
    QVERIFY(!installer.content()->isEnabled());
    QTRY_VERIFY(installer.root.isNull());
    QVERIFY(QFile::exists(instances + "/Pack/a.txt"));
}

// The real binary cannot be closed from outside under the offscreen platform,
// so the test does what main() does: the window, the loop, a close request.
void TestInterface::closing_before_a_run_ends_the_loop_silently() {
    QStringList console;
    int status = -1;
    Installer installer;
    QVERIFY(QTest::qWaitForWindowExposed(installer.root));
    {
        ConsoleCapture capture;
        // Fires from inside the loop, where a player's click on the close button would arrive.
        // With the window as context, the call is dropped if the window is already gone.
        QTimer::singleShot(0, installer.root, &QWidget::close);
        status = run_event_loop();
        console = capture.lines();
    }
    // 0 and not 99, so it was the closed window that ended the loop and not the guard.
    QCOMPARE(status, 0);
    QVERIFY(installer.root.isNull());
    QCOMPARE(console, QStringList());
}

// Qt reads options of its own from the command line (-platform, -reverse,
// -stylesheet, -qwindowgeometry...); the installer takes none. A platform that
// does not exist would end the program at once if the option were read.
void TestInterface::command_line_is_ignored() {
    QProcess installer;
#ifdef Q_OS_WIN
    // The offscreen platform of the tests is not in the installer, which
    // carries the windows one only.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("windows"));
    installer.setProcessEnvironment(environment);
#endif
    installer.start(QStringLiteral(INSTALLER_BINARY),
                    {QStringLiteral("-platform"), QStringLiteral("no-such-platform")});
    QVERIFY(installer.waitForStarted());
    // Still running after 1.5 seconds is the success here. If the option were read, the program
    // would stop at once over the unknown platform, and its error output, read before the kill,
    // would become the failure message.
    const bool ended = installer.waitForFinished(1500);
    const QByteArray errors = installer.readAllStandardError();
    installer.kill();
    // A QProcess has to see its process end before it is destroyed, so the kill is followed by a
    // wait.
    installer.waitForFinished();
    QVERIFY2(!ended, errors.constData());
}

// A download paced by the fake service, through the real Drive job: the bar
// moves on within the download's share while bytes come in, busy when the
// service announces no length, and the line under the step tells what came
// and how fast. The reports still come one after the other as before.
void TestInterface::download_moves_the_bar_within_its_step_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<QString>("detail_pattern");

    // The first number is the bar's value, and the remaining time is optional because it is not
    // shown in each detail. The other row has "busy" in place of the number and neither a total
    // nor a remaining time, as both need the length.
    QTest::newRow("announced length")
        << "pause=0.05"
        << R"(^\d+ [0-9,]+ [KM]?o sur 1,5 Mo · [0-9,]+ [KM]?o/s( · environ \d+ s)?$)";
    QTest::newRow("no length announced") << "pause=0.05&length=none"
                                         << R"(^busy [0-9,]+ [KM]?o reçus · [0-9,]+ [KM]?o/s$)";
}

void TestInterface::download_moves_the_bar_within_its_step() {
    QFETCH(QString, options);
    QFETCH(QString, detail_pattern);

    const QTemporaryDir served;
    QVERIFY(served.isValid());
    // 1,572,864 bytes, which is 1.5 times 1024 * 1024: this is where the "1,5 Mo" of the pattern
    // comes from. The archive adds only its headers, because the file is stored uncompressed.
    QByteArray jar(1536 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run. fillRange counts in 32-bit words, hence the
    // division by 4, which leaves no remainder here.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(jar.data()), jar.size() / 4);
    ZipBuilder()
        .file("mods/a.jar", jar, ZipBuilder::Method::store)
        .write(served.filePath("Pack.zip"));
    const FakeDriveServer paced(served.path());
    const QTemporaryDir instances;
    QVERIFY(instances.isValid());

    Installer installer;
    Interface& ui = installer.ui;
    // The path and the name are set by hand, as a checked link would leave them, because no link
    // is typed in this test.
    ui.file_path = paced.direct_link("flaky-Pack.zip&" + options);
    ui.filename = QStringLiteral("Pack.zip");
    // The job waits for the recording to start from "Lancement...", painted.
    Gate go;
    ui.start_transfer_process(
        [&](const QString& path) {
            go.wait();
            ui.transfer_google_drive(path);
        },
        instances.path());
    // Opens the gate if the next check fails and returns. It is dismissed further down, once the
    // test opens the gate itself.
    auto release = qScopeGuard([&] { go.open(); });
    QVERIFY(QTest::qWaitForWindowExposed(ui.progress_window));
    PaintedProgress recorder(ui.progress_label, ui.progress_bar, ui.progress_detail);
    ui.progress_window->repaint();
    release.dismiss();
    go.open();
    QCOMPARE(run_event_loop(), 0);
    ui.wait_for_transfer();

    // The steps stand at thirds of the bar: 0, 33, 67 and 100. The download owns the range from 0
    // to 33, and its moves inside that range are looked at below.
    QCOMPARE(recorder.reports(),
             QStringList({"0 Lancement...", "0 " + downloading, "33 " + extracting,
                          "67 Suppression du .zip originel", "100 Terminé"}));
    const QString painted = recorder.painted.join(u'\n') + "\n--\n" + recorder.details.join(u'\n');
    QList<int> downloaded;
    bool busy = false;
    for (const QString& frame : recorder.painted) {
        // Everything after the first space is the step's text, and what comes before is the value:
        // "12 Téléchargement de Google Drive..." gives 12. A frame starting with "busy" converts
        // to 0, so the test on the value leaves it out.
        if (frame.section(u' ', 1) != downloading)
            continue;
        busy = busy || frame.startsWith("busy ");
        const int value = frame.section(u' ', 0, 0).toInt();
        if (value > 0 && value < 33)
            downloaded << value;
    }
    if (options.contains("length=none")) {
        QVERIFY2(busy, qPrintable(painted));
    } else {
        // At least three frames strictly between 0 and 33 show that the bar moves during the
        // download and does not jump from one step to the next. The sort check allows equal
        // neighbours but no step back.
        QVERIFY2(downloaded.size() >= 3, qPrintable(painted));
        QVERIFY2(std::is_sorted(downloaded.begin(), downloaded.end()), qPrintable(painted));
    }
    const QRegularExpression detail(detail_pattern);
    // One matching detail is enough, since the others may be earlier states of the line.
    QVERIFY2(std::any_of(recorder.details.begin(), recorder.details.end(),
                         [&](const QString& shown) { return detail.match(shown).hasMatch(); }),
             qPrintable(painted));
    // The size of the extracted file shows that the slow download arrived whole.
    QCOMPARE(QFile(instances.filePath("Pack/mods/a.jar")).size(), jar.size());
}

// What a step showed of its bytes goes with it: the next report, or a
// failure, leaves no busy bar and no speed behind.
void TestInterface::step_details_end_with_the_step_data() {
    QTest::addColumn<bool>("fails");

    QTest::newRow("the next report") << false;
    QTest::newRow("a failure") << true;
}

void TestInterface::step_details_end_with_the_step() {
    QFETCH(bool, fails);

    Installer installer;
    Interface& ui = installer.ui;
    installer.pick_folder(QStringLiteral("/home/player/Pack"));
    const QString detail = QStringLiteral("12,4 Mo reçus · 3,1 Mo/s");
    const base::Failure cut{.kind = base::FailureKind::download_cut_short,
                            .url = "https://drive.google.com/uc?export=download&id=Pack.zip",
                            .number = 6,
                            .detail = "The transfer stopped"};
    // Set by the test's thread and read by the job's, hence atomic. The job stays in the middle of
    // its step until then, which leaves time to look at the busy bar.
    std::atomic<bool> go_on = false;
    ConsoleCapture capture;
    ui.start_transfer_process(
        [&](const QString&) {
            ui.update_progress(0, downloading);
            // With no known share the bar turns busy, which in QProgressBar is a maximum of 0. The
            // wait below looks for exactly that.
            ui.update_transfer(std::nullopt, detail);
            while (!go_on)
                QThread::msleep(5);
            if (fails)
                throw base::OperationError(cut);
            ui.update_progress(33, extracting);
        },
        QStringLiteral("C:\\Instances"));
    // Releases the job if one of the checks before go_on is set returns early; its loop would
    // otherwise never end.
    const auto release = qScopeGuard([&] { go_on = true; });

    QTRY_COMPARE(ui.progress_bar->maximum(), 0);
    QTRY_COMPARE(ui.progress_detail->text(), detail);
    QVERIFY(ui.progress_detail->isVisible());
    QCOMPARE(ui.progress_detail->textFormat(), Qt::PlainText);
    QVERIFY(ui.progress_detail->font().pointSizeF() < ui.progress_label->font().pointSizeF());
    go_on = true;

    // On success the job returns without calling finish_transfer_process(), so the window is still
    // there with its last report and can be examined.
    if (fails) {
        QTRY_VERIFY(installer.content()->isEnabled());
        QCOMPARE(ui.progress_label->text(),

                 "❌ " + failure_text + failure_texts::french_reason(cut));
        QCOMPARE(capture.lines(), QStringList{failure_text + failure_texts::console_reason(cut)});
    } else {
        QTRY_COMPARE(ui.progress_label->text(), extracting);
        QCOMPARE(ui.progress_bar->value(), 33);
    }
    // Back from the 0 of the busy bar, in both rows. The detail line has to be empty as well as
    // hidden, so that the next step cannot bring an old speed back.
    QCOMPARE(ui.progress_bar->maximum(), 100);
    QVERIFY(!ui.progress_detail->isVisible());
    QCOMPARE(ui.progress_detail->text(), QString());
}

// Creates the application, then the test object, and runs its slots. The moc file is included
// after it because a class with Q_OBJECT that is declared in a .cpp file needs its generated code
// in that same file.
QTEST_MAIN(TestInterface)
#include "test_interface.moc"
