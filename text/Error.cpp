// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/Error.h"

#include <cerrno>
#include <cstring>

namespace zelminor {

// Returns the exception instead of throwing it, so the throw stays with the caller, as in
// LineBlockReader. The views become std::string first because + needs a string to join; the reason
// comes last and gets no full stop here.
Error fileOpenError(std::string_view path, std::string_view reason) {
    return Error("Datei " + std::string(path) + " kann nicht geöffnet werden. " + std::string(reason));
}

Error fileCreateError(std::string_view path, std::string_view reason) {
    return Error("Datei \"" + std::string(path) + "\" kann nicht erstellt werden. " + std::string(reason));
}

Error listIndexError(long long index) {
    return Error("Listenindex überschreitet das Maximum (" + std::to_string(index) + ")");
}

Error floatError(std::string_view text) {
    return Error("'" + std::string(text) + "' ist kein gültiger Gleitkommawert");
}

// Two single quotes stand on each side, not one as in floatError: the text abc gives ''abc'' in
// the message.
Error dateError(std::string_view text) { return Error("''" + std::string(text) + "'' ist kein gültiges Datum"); }

// Takes the value as an argument, so a caller has to pick up errno before another call, such as
// close(), can overwrite it.
std::string systemErrorText(int errnoValue) {
    switch (errnoValue) {
    case ENOENT: return "Das System kann die angegebene Datei nicht finden";
    case ENOTDIR: return "Das System kann den angegebenen Pfad nicht finden";
    case EACCES:
    case EPERM: return "Zugriff verweigert";
    case EISDIR: return "Der Pfad ist ein Ordner, keine Datei";
    case ENOSPC: return "Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden";
    case EROFS: return "Das Medium ist schreibgeschützt";
    case EEXIST: return "Die Datei ist bereits vorhanden";
    case ENAMETOOLONG: return "Der Dateiname ist zu lang";
    case EMFILE:
    case ENFILE: return "Zu viele geöffnete Dateien";
    case EIO: return "Ein-/Ausgabefehler";
    case EDQUOT: return "Das Speicherkontingent ist erschöpft";
    case EXDEV: return "Die Datei kann nicht auf ein anderes Laufwerk verschoben werden";
    case EFBIG: return "Die Datei ist zu groß";
    case ELOOP: return "Der Pfad enthält einen symbolischen Verweis";
    case EBUSY: return "Die Datei wird gerade verwendet";
    case ENOMEM: return "Nicht genügend Arbeitsspeicher";
    // Any other code gets the C library's text, which may not be German. The returned string is a
    // copy, so a later strerror call can't change it.
    default: return std::strerror(errnoValue);
    }
}

}  // namespace zelminor
