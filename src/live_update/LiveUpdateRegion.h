// The update service's region values, derived from a locale name such as
// "en_US" or "de-AT": the country's code (or the service's own spelling of
// it) and the region of the locale's language.
#pragma once

#include <QString>

namespace LiveUpdateRegion {

// The country part of the locale when the service knows it, "XX" otherwise.
QString findRegionCode(const QString& locale);
// The region of the language's first entry in the service's language list;
// a language not in the list comes back unchanged ("ca" stays "ca").
QString findLanguagesCode(const QString& locale);

} // namespace LiveUpdateRegion
