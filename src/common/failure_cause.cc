#include "common/failure_cause.h"

#include <cerrno>
#include <cstring>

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
      return "Datenträger voll";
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
    case 0:
      return "Ursache unbekannt";
    default:
      return std::strerror(error);
  }
}

std::string FileDetail(std::string_view path, int error) {
  std::string detail(path);
  detail += ": ";
  detail += CauseOf(error);
  return detail;
}
