// Where a file named by a peer may be written: one check that keeps every
// phone-supplied name inside the folder the user chose.
#pragma once

#include <QString>

#include <optional>

namespace FileUtil {

// The absolute path that relativeName names under root, or none (logged) when
// the name could leave the root or cannot name a file there: an empty name, an
// absolute one, a "." or ".." piece, a backslash or a control character, or a
// piece that already exists as a symbolic link (followed, it could lead
// anywhere). Empty pieces ("a//b", a leading "/") are skipped. The root itself
// must be an existing folder; the answer is built on its canonical form.
std::optional<QString> safeDestinationPath(const QString& root, const QString& relativeName);

} // namespace FileUtil
