/*
 * Turns errno values into German phrases and builds longer detail texts around them. CauseOf is
 * the base: FileDetail puts a path before its words, and PermissionCause adds the owner and a way
 * out.
 */
#include "common/failure_cause.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace common {

std::string CauseOf(int error) {
  switch (error) {
    case ENOENT:
      return "nicht vorhanden";
    case EACCES:
    case EPERM:
      return "keine Berechtigung";
    case EISDIR:
      return "ist ein Verzeichnis";
    case ENOTDIR:
      return "ein Teil des Pfades ist kein Verzeichnis";
    case ENXIO:
      return "keine gewöhnliche Datei";
    case EWOULDBLOCK:
      return "in Benutzung durch einen anderen Lauf";
    case ENOSPC:
    case EDQUOT:
      return std::string(kCauseDiskFull);
    case EROFS:
      return "schreibgeschütztes Dateisystem";
    case EEXIST:
      return "ein Eintrag dieses Namens ist im Weg";
    case ELOOP:
      return "ein symbolischer Verweis steht an seiner Stelle";
    case ENODATA:
      return std::string(kCauseCutShort);
    case ESTALE:
      return std::string(kCauseNotTheFileRead);
    case EMLINK:
      return "hat mehrere Namen (harte Links)";
    case EBUSY:
      return "in Benutzung";
    case EIO:
      return "Ein-/Ausgabefehler";
    case ENAMETOOLONG:
      return "Pfad oder Name zu lang";
    // An operation that failed without setting errno.
    case 0:
      return "Ursache unbekannt";
    default:
      return std::strerror(error);
  }
}

bool IsPermissionError(int error) {
  return error == EACCES || error == EPERM;
}

// For `what` "das LogFile" and owner "app", a run of another user gets "keine Berechtigung: das
// LogFile gehört app, dieser Lauf hat das Recht nicht (als root oder als app starten)".
std::string PermissionCause(std::string_view what, std::string_view owner, bool owners_run,
                            unsigned permissions) {
  std::string cause = CauseOf(EACCES) + ": " + std::string(what) + " gehört " + std::string(owner);
  if (owners_run) {
    char mode[8];
    // The mask drops the file type bits, so 0100640 prints as "0640" and the text fits the buffer
    // with its NUL.
    std::snprintf(mode, sizeof mode, "%04o", permissions & 07777u);
    return cause + ", dem Benutzer dieses Laufs, doch seine Rechte (" + mode +
           ") erlauben es nicht";
  }
  cause += ", dieser Lauf hat das Recht nicht (als root ";
  // Leaves out the second suggestion when the owner is root, who is already named.
  if (owner != "root") cause += "oder als " + std::string(owner) + " ";
  return cause + "starten)";
}

std::string FileDetail(std::string_view path, int error) {
  std::string detail(path);
  detail += ": ";
  detail += CauseOf(error);
  return detail;
}

}  // namespace common
