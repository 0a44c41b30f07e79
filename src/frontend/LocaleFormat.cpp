/*
 * Passes the decimal and group separators of Qt's default locale to the program's number
 * formatting.
 */
#include "frontend/LocaleFormat.h"

#include <QLocale>

namespace vornex {

TFormatSettings LocaleFormatSettings()
{
    const QLocale locale;
    return {locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString()};
}

} // namespace vornex
