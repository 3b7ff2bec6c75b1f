// Every failure the window can show, in every cause it can carry, reads as a
// French sentence that names what failed and keeps the technical words for
// the console.

#include "app/failure_texts.h"
#include "platform/base/operation_error.h"
#include "tests/fixtures/french_text.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <vector>

using namespace platform;

namespace {

// The catalogue's switch has no default, so the compiler names a kind left
// without its sentence; this walks them all up to the last one.
constexpr base::FailureKind last_kind = base::FailureKind::temporary_folder_not_removed;

// This list is kept by hand: a cause left out of it gets no row in every_sentence_is_french.
const std::vector<base::Cause> causes = {
    base::Cause::other,  base::Cause::disk_full, base::Cause::permission_denied,
    base::Cause::in_use, base::Cause::not_found, base::Cause::not_a_zip};

// English words that would give away a sentence left untranslated, or the
// system's words leaking into the window.
const QSet<QString> english_words = {
    "the",   "cannot", "can",    "could", "file", "files", "failed", "error",    "not",
    "of",    "to",     "and",    "is",    "are",  "was",   "with",   "please",   "try",
    "again", "unable", "denied", "space", "left", "disk",  "folder", "download", "entry",
    "from",  "into",   "no",     "such",  "too",  "many",  "users"};

// Has a folder and accented letters, so the tests see both the cut down to the short name and the
// accents kept.
const QString archive = QStringLiteral("C:\\Packs\\Pack abîmé.zip");
// An entry is quoted whole, with its inner folder, when a sentence names it.
const QString entry = QStringLiteral("mods/a.jar");
const QString file = QStringLiteral("C:\\Instances\\Pack\\options.txt");
const QString shared_link = QStringLiteral("https://drive.google.com/uc?export=download&id=x");
// English words and a full path on purpose: if this reached the window's sentence, the check for
// the detail would find it.
const QString detail = QStringLiteral("Not a zip archive; C:\\Instances\\Pack\\options.txt");

// Fills in every name whatever the kind, so a sentence can draw on the ones it needs. The lists
// parts and then stay empty, so one failure yields one sentence.
base::Failure sample(base::FailureKind kind, base::Cause cause) {
    return {.kind = kind,
            .cause = cause,
            .archive = archive,
            .entry = entry,
            .path = file,
            .url = shared_link,
            .number = 6,
            .second_number = 100,
            .detail = detail};
}

// Goes through typeset so that the name is looked for with the spacing the sentences have. The
// literal has plain spaces inside the quotes, which the typography check forbids there.
QString quoted(const QString& name) {
    return typeset("« " + name + " »");
}

// Outside the names it quotes, which are the player's own.
QStringList english_words_in(QString sentence) {
    // Each match ends at the first closing quote, so the words between two quoted names are still
    // checked.
    sentence.remove(QRegularExpression(QStringLiteral("«[^»]*»")));
    QStringList found;
    // Splits on runs of anything but letters, so "n'a" gives "n" and "a". \p{L} counts accented
    // letters as letters; with a-z alone, "réessayez" would fall into "r" and "essayez". Lower
    // case is needed because the set holds only lower-case words.
    for (const QString& word : sentence.toLower().split(
             QRegularExpression(QStringLiteral("[^\\p{L}]+")), Qt::SkipEmptyParts))
        if (english_words.contains(word))
            found << word;
    return found;
}

// The archive, the entry and the file go by their short names; the temporary
// folder and a name that gave no folder name by the text itself.
bool names_a_subject(const QString& sentence) {
    // One match is enough. The quotes are part of the search, so a full path ending in options.txt
    // doesn't pass as the short name and needs its own place in the list.
    for (const QString& name :
         {QStringLiteral("Pack abîmé.zip"), entry, QStringLiteral("options.txt"), file})
        if (sentence.contains(quoted(name)))
            return true;
    return false;
}

} // namespace

// Lets a base::Failure travel through the test table's columns and QFETCH. The macro has to stand
// at global scope, outside any namespace.
Q_DECLARE_METATYPE(base::Failure)

class TestFailureTexts : public QObject {
    Q_OBJECT

private slots:
    void every_sentence_is_french_data();
    void every_sentence_is_french();
    void console_adds_the_detail();
    void copy_failures_are_counted_data();
    void copy_failures_are_counted();
    void cleanup_failure_follows_the_cause();
    void player_reads_what_to_do_data();
    void player_reads_what_to_do();
};

// Pairs every kind with every cause, including pairs that would hardly occur together, so no
// combination can bring out an untranslated or nameless sentence.
void TestFailureTexts::every_sentence_is_french_data() {
    QTest::addColumn<base::Failure>("failure");
    // Relies on the kinds being numbered from 0 without gaps up to last_kind. A kind added after
    // it stays untested until last_kind is moved.
    for (int kind = 0; kind <= int(last_kind); ++kind)
        // The window says a cancel on its own, in three words of no subject.
        for (const base::Cause cause : causes)
            if (base::FailureKind(kind) != base::FailureKind::cancelled)
                QTest::addRow("kind %d, cause %d", kind, int(cause))
                    << sample(base::FailureKind(kind), cause);
}

void TestFailureTexts::every_sentence_is_french() {
    QFETCH(base::Failure, failure);

    const QString sentence = failure_texts::french_reason(failure);

    QVERIFY2(english_words_in(sentence).isEmpty(),
             qPrintable(english_words_in(sentence).join(", ") + " in: " + sentence));
    // Also rules out an empty sentence, which has to happen before front() is called on the next
    // line, as an empty string has no first character.
    QVERIFY2(sentence.endsWith(u'.'), qPrintable(sentence));
    // A sentence that opens with a quoted name has no capital to check, so the opening quote is
    // accepted instead.
    QVERIFY2(sentence.front().isUpper() || sentence.startsWith(u'«'), qPrintable(sentence));
    QVERIFY2(names_a_subject(sentence), qPrintable(sentence));
    // Typography: no plain space inside the quotes or before a colon.
    for (const QString& plain : {QStringLiteral("« "), QStringLiteral(" »"), QStringLiteral(" :")})
        QVERIFY2(!sentence.contains(plain), qPrintable(sentence));
    QVERIFY2(!sentence.contains(detail), qPrintable(sentence));
    QVERIFY2(!sentence.contains(shared_link), qPrintable(sentence));
}

void TestFailureTexts::console_adds_the_detail() {
    const base::Failure failure =
        sample(base::FailureKind::archive_unreadable, base::Cause::not_a_zip);

    QCOMPARE(failure_texts::french_reason(failure),
             typeset("Impossible d'ouvrir l'archive « Pack abîmé.zip » : ce n'est pas un fichier "
                     ".zip valide."));
    // Built from french_reason, so this pins only the bracketed ending; the sentence itself is
    // pinned just above.
    QCOMPARE(failure_texts::console_reason(failure),
             failure_texts::french_reason(failure) + " [détail : " + detail + "]");
    // The exception's own text goes to the console only, in the same brackets as a failure's
    // detail.
    QCOMPARE(failure_texts::unexpected_console_reason("std::bad_alloc"),
             failure_texts::unexpected_reason() + " [détail : std::bad_alloc]");
}

void TestFailureTexts::copy_failures_are_counted_data() {
    QTest::addColumn<base::Failure>("failure");
    QTest::addColumn<QString>("sentence");

    // The expected "accès refusé" has to come from the cause, not from the English words in the
    // detail. These paths use forward slashes, so short names must be found with either separator.
    const base::Failure denied{.kind = base::FailureKind::source_unreadable,
                               .cause = base::Cause::permission_denied,
                               .path = "/home/player/Pack/options.txt",
                               .detail =
                                   "cannot open \"/home/player/Pack/options.txt\" for reading "
                                   "(Permission denied)"};
    const base::Failure full{.kind = base::FailureKind::file_not_written,
                             .cause = base::Cause::disk_full,
                             .path = "/home/player/instances/Pack/mods/a.jar",
                             .detail = "cannot write (No space left on device)"};
    // No cause is given: the reason shown in brackets, "lien vers rien", follows from the kind
    // alone.
    const base::Failure link{.kind = base::FailureKind::link_to_nothing,
                             .path = "/home/player/Pack/broken",
                             .detail = "\"/home/player/Pack/broken\" is a link to nothing"};
    // The number is the size of parts, and only the first part is named, with its reason. The
    // folder in the outer path is not mentioned.
    QTest::newRow("three, the first unreadable")
        << base::Failure{.kind = base::FailureKind::copies_failed,
                         .path = "/home/player/Pack",
                         .parts = {denied, full, link}}
        << typeset("3 fichiers n'ont pas pu être copiés, dont « options.txt » (accès refusé).");
    // With the order changed, the link is the one named: the first part counts, not the gravest.
    QTest::newRow("two, the first a link to nothing")
        << base::Failure{.kind = base::FailureKind::copies_failed,
                         .path = "/home/player/Pack",
                         .parts = {link, full}}
        << typeset("2 fichiers n'ont pas pu être copiés, dont « broken » (lien vers rien).");
    // A single part gives the sentence it would have on its own, with no count around it.
    QTest::newRow("one alone is told in full")
        << base::Failure{.kind = base::FailureKind::copies_failed,
                         .path = "/home/player/Pack",
                         .parts = {full}}
        << typeset("Plus de place sur le disque pour écrire « a.jar ». Libérez de la place, puis "
                   "réessayez.");
}

void TestFailureTexts::copy_failures_are_counted() {
    QFETCH(base::Failure, failure);
    QFETCH(QString, sentence);

    QCOMPARE(failure_texts::french_reason(failure), sentence);
}

// The failure that stopped the work keeps its place in front, and the one from cleaning up, held
// in then, is added after it.
void TestFailureTexts::cleanup_failure_follows_the_cause() {
    base::Failure failure = sample(base::FailureKind::service_quota, base::Cause::other);
    failure.entry.clear();
    // The sentence takes the last part of this path, Pack.zip, although sample also filled in an
    // archive name.
    failure.path = "C:\\Temp\\x\\Pack.zip";
    // The temporary folder is quoted by its full path, since its short name "x" would not help a
    // player find it.
    failure.then.push_back({.kind = base::FailureKind::temporary_folder_not_removed,
                            .path = "C:\\Temp\\x",
                            .detail = "Could not remove the temporary folder C:\\Temp\\x"});

    QCOMPARE(failure_texts::french_reason(failure),
             typeset("Google Drive refuse le téléchargement de « Pack.zip » : trop "
                     "d'utilisateurs ont téléchargé ce fichier récemment. Réessayez plus tard. "
                     "De plus, le dossier temporaire « C:\\Temp\\x » n'a pas pu être supprimé. "
                     "Vous pouvez le supprimer vous-même."));
    // The details follow the order of the failures, joined by "; " within one pair of brackets.
    QCOMPARE(failure_texts::console_reason(failure),
             failure_texts::french_reason(failure) + " [détail : " + detail +
                 "; Could not remove the temporary folder C:\\Temp\\x]");
}

// The sentences the README shows, word for word.
void TestFailureTexts::player_reads_what_to_do_data() {
    QTest::addColumn<base::Failure>("failure");
    QTest::addColumn<QString>("sentence");

    // The entry is set here, so "mods/a.jar" is quoted whole. The lone copy failure above has the
    // same kind and cause but only a path, and is told with the short name "a.jar".
    QTest::newRow("disk full during an extraction")
        << sample(base::FailureKind::file_not_written, base::Cause::disk_full)
        << typeset("Plus de place sur le disque pour écrire « mods/a.jar ». Libérez de la place, "
                   "puis réessayez.");
    QTest::newRow("file held open")
        << base::Failure{.kind = base::FailureKind::file_not_replaced,
                         .cause = base::Cause::in_use,
                         .path = "C:\\Instances\\Pack\\mods\\a.jar"}
        << typeset("Impossible de remplacer « a.jar » : le fichier est utilisé par un autre "
                   "programme. Fermez-le, puis réessayez.");
    // Both names are needed here, since the entry means little without the archive that holds it.
    QTest::newRow("encrypted entry")
        << sample(base::FailureKind::entry_encrypted, base::Cause::other)
        << typeset("Impossible d'extraire « mods/a.jar » de l'archive « Pack abîmé.zip » : elle "
                   "est chiffrée par mot de passe, ce qui n'est pas pris en charge.");
    QTest::newRow("bad CRC")
        << sample(base::FailureKind::entry_crc_error, base::Cause::other)
        << typeset("L'entrée « mods/a.jar » de l'archive « Pack abîmé.zip » est abîmée (somme de "
                   "contrôle CRC fausse). Téléchargez l'archive à nouveau, puis réessayez.");
    QTest::newRow("Drive sign-in page")
        << base::Failure{.kind = base::FailureKind::service_sign_in,
                         .path = "C:\\Temp\\x\\Pack.zip"}
        << typeset("Google Drive demande de se connecter pour télécharger « Pack.zip » : le "
                   "fichier n'est pas partagé avec tout le monde. Demandez un lien de partage "
                   "public.");
    // The service's words stay out of the sentence even when no better reason is known; a general
    // one stands in for them.
    QTest::newRow("unknown refusal of the service")
        << base::Failure{.kind = base::FailureKind::service_refusal,
                         .path = "C:\\Temp\\x\\Pack.zip",
                         .detail = "The service says: Something new went wrong."}
        << typeset("Google Drive refuse le téléchargement de « Pack.zip ». Réessayez plus tard.");
}

void TestFailureTexts::player_reads_what_to_do() {
    QFETCH(base::Failure, failure);
    QFETCH(QString, sentence);

    // An exact comparison, spaces included, so the expected texts go through typeset too.
    QCOMPARE(failure_texts::french_reason(failure), sentence);
}

QTEST_GUILESS_MAIN(TestFailureTexts)
#include "test_failure_texts.moc"
