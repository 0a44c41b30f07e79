/*
 * Takes the decimal and group separators from Qt's default locale, as UTF-8.
 */
#include "platform/qt/LocaleFormat.h"

#include <QLocale>

TFormatSettings LocaleFormatSettings()
{
    const QLocale locale;
    return {locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString()};
}
