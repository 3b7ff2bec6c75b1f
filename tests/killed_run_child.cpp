// One job of the installer run to its end, or killed outright once it writes
// past a given number of bytes into any one file, for test_killed_runs.
//
//   killed_run_child folder|zip|drive SOURCE INSTANCES [FILENAME [KILL_AT_BYTES]]
//
// Exits with 0 once the job is done, 1 when it fails, and dies of SIGKILL at
// the kill point: the file size limit stops the write that crosses it, and
// its signal is turned into the kill, which no code of the program sees.

#include "app/interface.h"
#include "platform/base/operation_error.h"

#include <QApplication>
#include <QWidget>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

namespace {

extern "C" void kill_at_once(int) {
    ::kill(::getpid(), SIGKILL);
}

void kill_past(rlim_t bytes) {
    struct sigaction action {};
    action.sa_handler = kill_at_once;
    ::sigaction(SIGXFSZ, &action, nullptr);
    const struct rlimit limit = {bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

void run_job(Interface& ui, const QString& job, const QString& instances) {
    if (job == u"folder")
        ui.transfer_folder(instances);
    else if (job == u"zip")
        ui.transfer_zip(instances);
    else
        ui.transfer_google_drive(instances);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 4)
        return 2;
    QWidget root;
    Interface ui(&root);
    ui.file_path = arguments[2];
    ui.filename = arguments.value(4);
    // Set once the program is up, so that only the job's own writes meet it.
    if (arguments.size() > 5)
        kill_past(arguments[5].toULongLong());
    try {
        run_job(ui, arguments[1], arguments[3]);
    } catch (const platform::base::OperationError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.failure().detail));
        return 1;
    }
    return 0;
}
