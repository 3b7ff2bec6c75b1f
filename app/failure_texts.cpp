/*
 * Turns a base::Failure into the French text for the player and a longer one for the console.
 * sentence_of picks one sentence by the failure's kind, passing the kinds whose wording depends on
 * the cause to helpers, while small naming helpers decide which field gets quoted. french_reason
 * adds the sentences of the failures listed in then, and console_reason puts the technical details
 * behind that. copies_failed calls back into french_reason when a copy has a single failed part,
 * so the texts can nest as the failures do. No state is kept between calls.
 */
#include "app/failure_texts.h"

#include "platform/base/free_space.h"
#include "platform/base/win_path.h"

#include <QDir>
#include <QStringList>

using namespace platform;

namespace failure_texts {
namespace {

// French typography: a non-breaking space inside the quotes and before a colon.
const QString colon = QStringLiteral("\u00A0: ");
// Begins with a blank because it follows a finished sentence: whoever appends it has to write the
// full stop first.
const QString try_again = QStringLiteral(" Réessayez plus tard.");

// The non-breaking spaces keep a wrapped label from leaving a quotation mark alone at the end or
// start of a line. An empty name still gives a pair of quotes, with nothing between them.
QString quoted(const QString& name) {
    return QStringLiteral("«\u00A0") + name + QStringLiteral("\u00A0»");
}

// A whole path, as Explorer writes it.
QString quoted_path(const QString& path) {
    // On Windows "C:/Temp/x" reads "C:\Temp\x"; on other systems the path stays as it is.
    return quoted(QDir::toNativeSeparators(path));
}

// Unlike file_name, this has no other field to fall back on: a kind whose sentence uses it needs
// failure.archive filled in.
QString archive_name(const base::Failure& failure) {
    return quoted(base::base_name(failure.archive));
}

// An entry by its name in the archive, a file by its own name: short, and
// what the player sees in the pack.
QString file_name(const base::Failure& failure) {
    // The order of the tests matters when several fields are set: with entry "mods/a.jar" and a
    // path to the file being written, the entry wins and is shown with its folders.
    if (!failure.entry.isEmpty())
        return quoted(failure.entry);
    // Without an entry, only the last part of the path is shown: "D:/Games/mods/a.jar" is named as
    // "a.jar".
    if (!failure.path.isEmpty())
        return quoted(base::base_name(failure.path));
    // Reached when neither an entry nor a path is known, so the whole url stands for the file.
    // With all three empty, the quotes hold nothing.
    return quoted(failure.url);
}

// Needs both fields: entry "mods/a.jar" and archive "D:/Pack.zip" give « mods/a.jar » de l'archive
// « Pack.zip ». It has no verb and no article of its own, so it fits after "Impossible d'extraire"
// as well as after "L'entrée".
QString entry_of_archive(const base::Failure& failure) {
    return quoted(failure.entry) + QStringLiteral(" de l'archive ") + archive_name(failure);
}

// The shared beginning already ends with the colon, so each cause supplies only the words after
// it, in lower case and with their own full stop.
QString archive_unreadable(const base::Failure& failure) {
    const QString start =
        QStringLiteral("Impossible d'ouvrir l'archive ") + archive_name(failure) + colon;
    switch (failure.cause) {
    case base::Cause::not_a_zip:
        return start + QStringLiteral("ce n'est pas un fichier .zip valide.");
    case base::Cause::not_found:
        return start + QStringLiteral("le fichier est introuvable.");
    case base::Cause::permission_denied:
        return start +
               QStringLiteral("accès refusé. Vérifiez les droits sur ce fichier, puis réessayez.");
    // Takes in the causes that have no wording for an archive, in_use and disk_full among them.
    default:
        return start + QStringLiteral("le fichier est illisible.");
    }
}

// verb: "écrire" or "remplacer".
QString write_refused(const base::Failure& failure, const QString& verb) {
    const QString name = file_name(failure);
    // French elides before a vowel: "Impossible d'écrire", but "Impossible de remplacer". The test
    // knows é alone, so a verb starting with another vowel would need it widened.
    const QString preposition =
        verb.startsWith(u'é') ? QStringLiteral("d'") : QStringLiteral("de ");
    const QString start = QStringLiteral("Impossible ") + preposition + verb + u' ' + name + colon;
    // The causes finish the sentence begun in start, except disk_full, which builds one of its
    // own: there the disk is the trouble, not the file.
    switch (failure.cause) {
    case base::Cause::disk_full:
        // The verb is filled in before the name is appended, so a file name that happens to
        // contain "%1" is not mistaken for the placeholder.
        return QStringLiteral("Plus de place sur le disque pour %1 ").arg(verb) + name +
               QStringLiteral(". Libérez de la place, puis réessayez.");
    case base::Cause::permission_denied:
        return start + QStringLiteral("accès refusé. Vérifiez que le dossier n'est pas en lecture "
                                      "seule, puis réessayez.");
    case base::Cause::in_use:
        return start + QStringLiteral("le fichier est utilisé par un autre programme. Fermez-le, "
                                      "puis réessayez.");
    default:
        return start + QStringLiteral("le disque a refusé l'écriture.");
    }
}

// Built in up to three pieces: the folder, then the entry it was needed for, then the cause. The
// sentence stays open until the switch, where each branch closes it with its own full stop.
QString folder_not_created(const base::Failure& failure) {
    QString sentence =
        QStringLiteral("Impossible de créer le dossier ") + quoted(base::base_name(failure.path));
    // A folder can fail without any archive being involved. The entry decides whether the archive
    // is mentioned, so a failure that sets entry must set archive too.
    if (!failure.entry.isEmpty())
        sentence += QStringLiteral(" pour ") + entry_of_archive(failure);
    switch (failure.cause) {
    case base::Cause::disk_full:
        return sentence + colon +
               QStringLiteral("le disque est plein. Libérez de la place, puis réessayez.");
    case base::Cause::permission_denied:
        return sentence + colon + QStringLiteral("accès refusé.");
    // With no cause worth telling, the sentence ends here; a colon would announce an explanation
    // that never comes.
    default:
        return sentence + u'.';
    }
}

// The colon is left out of start, unlike in archive_unreadable, because the default branch ends
// the sentence right after the name.
QString source_unreadable(const base::Failure& failure) {
    const QString start = QStringLiteral("Impossible de lire ") + file_name(failure);
    switch (failure.cause) {
    case base::Cause::permission_denied:
        return start + colon +
               QStringLiteral("accès refusé. Vérifiez les droits sur ce fichier, puis réessayez.");
    case base::Cause::not_found:
        return start + colon + QStringLiteral("il a disparu.");
    default:
        return start + u'.';
    }
}

// A few words in brackets after a file's name, when a copy counts its failures.
QString short_cause(const base::Failure& failure) {
    // The cause is tried first because it says more than the kind: source_unreadable with
    // permission_denied gives "accès refusé", and only with a cause not listed here does it give
    // "illisible".
    switch (failure.cause) {
    case base::Cause::disk_full:
        return QStringLiteral("disque plein");
    case base::Cause::permission_denied:
        return QStringLiteral("accès refusé");
    case base::Cause::in_use:
        return QStringLiteral("utilisé par un autre programme");
    case base::Cause::not_found:
        return QStringLiteral("introuvable");
    // Leaves this switch without returning, so that the kind gets its turn below.
    default:
        break;
    }
    switch (failure.kind) {
    case base::FailureKind::source_unreadable:
        return QStringLiteral("illisible");
    case base::FailureKind::stamp_not_set:
        return QStringLiteral("dates non reportées");
    case base::FailureKind::link_to_nothing:
        return QStringLiteral("lien vers rien");
    case base::FailureKind::link_loop:
        return QStringLiteral("lien en boucle");
    case base::FailureKind::link_into_destination:
        return QStringLiteral("lien vers la destination");
    case base::FailureKind::neither_file_nor_folder:
        return QStringLiteral("ni fichier ni dossier");
    case base::FailureKind::folder_not_created:
        return QStringLiteral("dossier impossible à créer");
    // The kinds about writing, such as file_not_written and file_not_replaced, end here, and so
    // does any kind without words of its own above.
    default:
        return QStringLiteral("écriture impossible");
    }
}

// Worded by the number of parts. None: a general sentence naming the folder in path. One: that
// part's own full sentence, advice included. Several: their count, with the first one as the
// example.
QString copies_failed(const base::Failure& failure) {
    if (failure.parts.empty())
        return QStringLiteral("La copie du dossier ") + quoted(base::base_name(failure.path)) +
               QStringLiteral(" est incomplète.");
    // Valid only because the empty case has returned above: front() on an empty list is undefined.
    const base::Failure& first = failure.parts.front();
    // Goes through french_reason rather than sentence_of, so the part's own follow-ups in then are
    // told as well. The recursion goes one failure deeper each time and ends with the nesting.
    if (failure.parts.size() == 1)
        return french_reason(first);
    // Three parts, the first being a.jar with cause in_use, give: 3 fichiers n'ont pas pu être
    // copiés, dont « a.jar » (utilisé par un autre programme). The count includes the file that is
    // named.
    return QStringLiteral("%1 fichiers n'ont pas pu être copiés, dont ").arg(failure.parts.size()) +
           file_name(first) + QStringLiteral(" (") + short_cause(first) + QStringLiteral(").");
}

// Starts with a lower-case article so that it can be the object of a verb or follow "pour" in the
// middle of a sentence; it cannot open one.
QString download_of(const base::Failure& failure) {
    return QStringLiteral("le téléchargement de ") + file_name(failure);
}

// Rounded up, so that a shortage of a few bytes reads as 1 and not as 0. The non-breaking space
// keeps the figure and its unit on the same line.
QString megabytes(qint64 bytes) {
    return QString::number(base::megabytes_rounded_up(bytes)) + QStringLiteral("\u00A0Mo");
}

// Here number is the bytes needed and second_number the bytes free, and the first must be the
// larger for the shortage to be positive. Each figure is rounded up separately: 10.5 needed and
// 4.2 free leave 6.3 missing, shown as 7 missing, 11 needed and 5 left, so the three need not add
// up exactly.
QString not_enough_space(const base::Failure& failure) {
    return QStringLiteral("Pas assez de place sur le disque du dossier ") +
           quoted(base::base_name(failure.path)) + colon + QStringLiteral("il manque ") +
           megabytes(failure.number - failure.second_number) + QStringLiteral(" (il faut ") +
           megabytes(failure.number) + QStringLiteral(", il reste ") +
           megabytes(failure.second_number) + QStringLiteral(").");
}

// The one place where a kind becomes a sentence. What number, second_number, path and entry mean
// depends on the kind, so whoever raises a failure must fill the fields that its case reads. The
// switch has no default: a compiler that warns about unhandled enumerators can then point out a
// new kind left without a sentence.
QString sentence_of(const base::Failure& failure) {
    // Worked out for every kind, including those that never use it; for these it may be an empty
    // pair of quotes, which is not shown.
    const QString name = file_name(failure);
    switch (failure.kind) {
    case base::FailureKind::archive_unreadable:
        return archive_unreadable(failure);
    case base::FailureKind::archive_empty:
        return QStringLiteral("Impossible d'ouvrir l'archive ") + archive_name(failure) + colon +
               QStringLiteral("le fichier est vide.");
    case base::FailureKind::archive_without_entries:
        return QStringLiteral("L'archive ") + archive_name(failure) +
               QStringLiteral(" ne contient aucun fichier") + colon +
               QStringLiteral("rien n'a été installé.");
    // Two fields name two different things here: archive is what was to be extracted, path the
    // folder it should have gone into.
    case base::FailureKind::destination_missing:
        return QStringLiteral("Impossible d'extraire l'archive ") + archive_name(failure) + colon +
               QStringLiteral("le dossier ") + quoted(base::base_name(failure.path)) +
               QStringLiteral(" n'existe pas.");
    case base::FailureKind::entry_without_usable_name:
        return QStringLiteral("Impossible d'extraire ") + entry_of_archive(failure) + colon +
               QStringLiteral("il ne reste aucun nom utilisable une fois retirés le lecteur, les "
                              "séparateurs et les parties «\u00A0.\u00A0» ou «\u00A0..\u00A0».");
    case base::FailureKind::entry_encrypted:
        return QStringLiteral("Impossible d'extraire ") + entry_of_archive(failure) + colon +
               QStringLiteral(
                   "elle est chiffrée par mot de passe, ce qui n'est pas pris en charge.");
    // number carries the compression method's number as the archive states it, shown as it is.
    case base::FailureKind::entry_method_unsupported:
        return QStringLiteral("Impossible d'extraire ") + entry_of_archive(failure) + colon +
               QStringLiteral("sa méthode de compression (n°\u00A0%1) n'est pas prise en charge.")
                   .arg(failure.number);
    case base::FailureKind::entry_crc_error:
        return QStringLiteral("L'entrée ") + entry_of_archive(failure) +
               QStringLiteral(" est abîmée (somme de contrôle CRC fausse). Téléchargez l'archive "
                              "à nouveau, puis réessayez.");
    case base::FailureKind::entry_unreadable:
        return QStringLiteral("Impossible de lire l'entrée ") + entry_of_archive(failure) + colon +
               QStringLiteral("l'archive est abîmée.");
    // The only kind that reads other_entry: both entries are named, since neither alone explains
    // the refusal.
    case base::FailureKind::entries_overlap:
        return QStringLiteral("L'archive ") + archive_name(failure) +
               QStringLiteral(" est refusée") + colon + QStringLiteral("ses entrées ") +
               quoted(failure.entry) + QStringLiteral(" et ") + quoted(failure.other_entry) +
               QStringLiteral(" se partagent les mêmes données, comme dans une bombe zip.");
    // number is the size found and second_number the size announced. With 120 against 100 the text
    // says only that there is more than the 100 announced; with 80 against 100 it gives both
    // figures. In the second form the first arg fills %1 and the next one %2, so their order must
    // stay.
    case base::FailureKind::entry_size_mismatch:
        return QStringLiteral("L'entrée ") + entry_of_archive(failure) +
               QStringLiteral(" est abîmée") + colon +
               (failure.number > failure.second_number
                    ? QStringLiteral("elle contient plus que les %1 octets annoncés.")
                          .arg(failure.second_number)
                    : QStringLiteral("elle contient %1 octets au lieu des %2 annoncés.")
                          .arg(failure.number)
                          .arg(failure.second_number));
    // path is the folder that could not be made and name the item that needed it. That works
    // because an entry comes first in file_name: without one, both would show the last part of
    // path.
    case base::FailureKind::file_in_the_way:
        return QStringLiteral("Impossible de créer le dossier ") +
               quoted(base::base_name(failure.path)) + QStringLiteral(" pour ") + name + colon +
               QStringLiteral("un fichier du même nom est déjà à sa place.");
    case base::FailureKind::folder_in_the_way:
        return QStringLiteral("Impossible d'écrire ") + name + colon +
               QStringLiteral("un dossier du même nom est déjà à sa place.");
    case base::FailureKind::folder_not_created:
        return folder_not_created(failure);
    // The verb goes in as an infinitive, since write_refused places it after "Impossible d'" or
    // "Impossible de".
    case base::FailureKind::file_not_written:
        return write_refused(failure, QStringLiteral("écrire"));
    case base::FailureKind::file_not_replaced:
        return write_refused(failure, QStringLiteral("remplacer"));
    case base::FailureKind::file_not_deleted:
        return QStringLiteral("Impossible de supprimer ") + name +
               QStringLiteral(" une fois l'archive extraite.");
    case base::FailureKind::not_enough_space:
        return not_enough_space(failure);
    case base::FailureKind::source_not_a_folder:
        return QStringLiteral("Impossible de copier ") + name + colon +
               QStringLiteral("ce n'est pas un dossier.");
    case base::FailureKind::destination_inside_source:
        return QStringLiteral("Impossible de copier le dossier ") + name + colon +
               QStringLiteral("le dossier des instances se trouve à l'intérieur. Choisissez un "
                              "autre dossier.");
    case base::FailureKind::source_unreadable:
        return source_unreadable(failure);
    case base::FailureKind::stamp_not_set:
        return QStringLiteral("Impossible de donner à ") + name +
               QStringLiteral(" les dates et les droits de l'original.");
    case base::FailureKind::link_to_nothing:
        return name + QStringLiteral(" est un lien qui ne mène nulle part.");
    case base::FailureKind::neither_file_nor_folder:
        return name + QStringLiteral(" n'est ni un fichier ni un dossier.");
    case base::FailureKind::link_loop:
        return name + QStringLiteral(" est un lien vers un dossier qui le contient.");
    case base::FailureKind::link_into_destination:
        return name + QStringLiteral(" est un lien vers le dossier des instances.");
    case base::FailureKind::copies_failed:
        return copies_failed(failure);
    // number is how many times in a row the transfer was cut. A member call binds tighter than +,
    // so arg fills only the last literal and never looks into the file's name.
    case base::FailureKind::download_cut_short:
        return QStringLiteral("La connexion a coupé ") + download_of(failure) +
               QStringLiteral(" %1 fois de suite. Vérifiez votre connexion à Internet, puis "
                              "réessayez.")
                   .arg(failure.number);
    case base::FailureKind::range_mismatch:
        return QStringLiteral("Le serveur n'a pas repris ") + download_of(failure) +
               QStringLiteral(" là où il s'était arrêté.") + try_again;
    case base::FailureKind::service_quota:
        return QStringLiteral("Google Drive refuse ") + download_of(failure) + colon +
               QStringLiteral("trop d'utilisateurs ont téléchargé ce fichier récemment.") +
               try_again;
    // Uses the bare name instead of download_of: it is the file that cannot be found, not its
    // download.
    case base::FailureKind::service_file_missing:
        return QStringLiteral("Google Drive ne trouve pas ") + name + colon +
               QStringLiteral("le fichier n'existe pas ou n'est plus partagé. Vérifiez le lien.");
    case base::FailureKind::service_sign_in:
        return QStringLiteral("Google Drive demande de se connecter pour télécharger ") + name +
               colon +
               QStringLiteral("le fichier n'est pas partagé avec tout le monde. Demandez "
                              "un lien de partage public.");
    case base::FailureKind::service_refusal:
        return QStringLiteral("Google Drive refuse ") + download_of(failure) + u'.' + try_again;
    // number is the HTTP status. It is filled in before the name is joined on, so a "%1" within a
    // name or url stays untouched.
    case base::FailureKind::http_status:
        return QStringLiteral("Google Drive a répondu par une erreur (HTTP %1) pour ")
                   .arg(failure.number) +
               name + u'.' + try_again;
    case base::FailureKind::web_page_instead_of_file:
        return QStringLiteral("Google Drive a envoyé une page web au lieu de ") + name +
               QStringLiteral(". Vérifiez que le lien mène à un fichier .zip partagé.");
    case base::FailureKind::confirmation_loop:
        return QStringLiteral("Google Drive redemande sans fin de confirmer ") +
               download_of(failure) + u'.' + try_again;
    case base::FailureKind::tls_refused:
        return QStringLiteral("Connexion sécurisée refusée pour ") + download_of(failure) + colon +
               QStringLiteral("le certificat du serveur n'est pas reconnu. Vérifiez la date de "
                              "l'ordinateur et votre réseau.");
    case base::FailureKind::connection_failed:
        return QStringLiteral("Impossible de joindre le serveur pour ") + download_of(failure) +
               QStringLiteral(". Vérifiez votre connexion à Internet, puis réessayez.");
    case base::FailureKind::server_too_slow:
        return QStringLiteral("Le serveur ne répond plus pendant ") + download_of(failure) + u'.' +
               try_again;
    case base::FailureKind::too_many_redirects:
        return QStringLiteral("Le serveur renvoie sans fin d'une adresse à l'autre pour ") +
               download_of(failure) + u'.';
    case base::FailureKind::insecure_address:
        return QStringLiteral("Le serveur a renvoyé ") + download_of(failure) +
               QStringLiteral(" vers une adresse non sécurisée, qui est refusée.");
    case base::FailureKind::network_failure:
        return QStringLiteral("Un problème de réseau a interrompu ") + download_of(failure) + u'.' +
               try_again;
    // Interface::run_transfer handles a failure of this kind before asking for its text; the
    // sentence serves one that sits in another failure's then or parts.
    case base::FailureKind::cancelled:
        return QStringLiteral("Installation annulée.");
    // Shows the whole path, because its last part is the very thing that gave no usable name and
    // could leave the quotes empty.
    case base::FailureKind::unusable_name:
        return quoted_path(failure.path) +
               QStringLiteral(" ne donne aucun nom de dossier ou de fichier utilisable.");
    case base::FailureKind::pack_is_curseforge_export:
        return quoted(base::base_name(failure.path)) + QStringLiteral(" est un export CurseForge") +
               colon +
               QStringLiteral("il ne contient que des références aux fichiers de CurseForge, que "
                              "seule son application sait télécharger. Dans l'application "
                              "CurseForge, choisissez ") +
               quoted(QStringLiteral("Créer un profil personnalisé")) + QStringLiteral(", puis ") +
               quoted(QStringLiteral("Importer")) + QStringLiteral(", et donnez-lui ") +
               quoted(base::base_name(failure.path)) + u'.';
    case base::FailureKind::pack_needs_modrinth_downloads:
        return quoted(base::base_name(failure.path)) +
               QStringLiteral(" est un modpack Modrinth dont les mods sont à télécharger depuis "
                              "Modrinth") +
               colon + QStringLiteral("installez-le avec l'application Modrinth.");
    case base::FailureKind::pack_without_minecraft_version:
        return QStringLiteral("Le modpack ") + quoted(base::base_name(failure.path)) +
               QStringLiteral(" n'indique pas sa version de Minecraft, et ses mods n'en nomment "
                              "pas une seule, alors que l'application Modrinth en a besoin pour "
                              "l'installer. Installez-le pour CurseForge, ou ajoutez-lui le "
                              "fichier d'instance de son launcher d'origine.");
    case base::FailureKind::pack_without_loader:
        return QStringLiteral("Le modpack ") + quoted(base::base_name(failure.path)) +
               QStringLiteral(" contient des mods mais n'indique pas leur chargeur (Forge, "
                              "NeoForge, Fabric ou Quilt) ni sa version, alors que l'application "
                              "Modrinth en a besoin pour l'installer. Installez-le pour "
                              "CurseForge, ou ajoutez-lui le fichier d'instance de son launcher "
                              "d'origine.");
    // A temporary folder by its full path: it is nowhere the player would look.
    case base::FailureKind::temporary_folder_not_created:
        return QStringLiteral("Impossible de créer un dossier temporaire dans ") +
               quoted_path(failure.path) +
               QStringLiteral(". Vérifiez qu'il reste de la place et que ce dossier accepte "
                              "l'écriture, puis réessayez.");
    case base::FailureKind::temporary_folder_not_removed:
        return QStringLiteral("Le dossier temporaire ") + quoted_path(failure.path) +
               QStringLiteral(" n'a pas pu être supprimé. Vous pouvez le supprimer vous-même.");
    }
    // Reached only by a kind without a case above. Together with the cases, it ensures that a
    // sentence is never empty, which french_reason relies on when it takes a first letter.
    return unexpected_reason();
}

// Collects the failure's own detail and those of its direct follow-ups, in order: details A and B
// become "A; B". It stops at that level and does not enter parts.
QString technical_detail(const base::Failure& failure) {
    QStringList details{failure.detail};
    for (const base::Failure& then : failure.then)
        details << then.detail;
    return details.join(QStringLiteral("; "));
}

} // namespace

// The main failure comes first and each follow-up is added in the order of then. The follow-ups go
// through sentence_of, so a list nested inside one of them is not told here.
QString french_reason(const base::Failure& failure) {
    QString sentence = sentence_of(failure);
    for (const base::Failure& then : failure.then) {
        const QString next = sentence_of(then);
        // The first letter is lowered because the sentence now continues after a comma: "Le
        // dossier temporaire…" becomes "De plus, le dossier temporaire…". An opening « has no case
        // and stays as it is. front() needs a text that is not empty.
        sentence += QStringLiteral(" De plus, ") + next.front().toLower() + next.mid(1);
    }
    return sentence;
}

// Begins with the same sentence the window shows, so that a console line can be matched with what
// the player saw.
QString console_reason(const base::Failure& failure) {
    return french_reason(failure) + QStringLiteral(" [détail : ") + technical_detail(failure) +
           u']';
}

// Serves both sentence_of, for a kind it has no case for, and Interface::run_transfer, for
// exceptions that are not an OperationError.
QString unexpected_reason() {
    return QStringLiteral("Une erreur inattendue a interrompu l'installation.");
}

// Follows the bracketed form of console_reason, so both sorts of line read alike. The words are
// inserted unchanged, in whatever language the exception used.
QString unexpected_console_reason(const QString& words) {
    return unexpected_reason() + QStringLiteral(" [détail : ") + words + u']';
}

} // namespace failure_texts
