/*
 * Asks for the path of a file to save and completes it with a default extension. Execute passes
 * the dialog object to the current prompt, either the Qt file dialog or a replacement, and stores
 * the answer as an absolute path. The prompt is shared by all dialogs of the program.
 */
#include "frontend/TSaveDialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace vornex {

namespace {

std::optional<QString> AskUser(const TSaveDialog& dialog)
{
    QFileDialog fileDialog(qobject_cast<QWidget*>(dialog.parent()));
    fileDialog.setAcceptMode(QFileDialog::AcceptSave);
    // NameFilters puts the patterns in a closing pair of parentheses, which HideNameFilterDetails
    // keeps out of the displayed descriptions.
    fileDialog.setOptions(QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog
                          | QFileDialog::HideNameFilterDetails);
    fileDialog.setNameFilters(dialog.NameFilters());
    if (!dialog.FileName.isEmpty())
        fileDialog.selectFile(dialog.FileName);
    if (fileDialog.exec() != QDialog::Accepted || fileDialog.selectedFiles().isEmpty())
        return std::nullopt;
    return fileDialog.selectedFiles().constFirst();
}

TSaveDialogPrompt& Prompt()
{
    static TSaveDialogPrompt prompt = AskUser;
    return prompt;
}

QStringList EitherCase(const QString& patterns)
{
    QStringList result;
    // "*.TXT;*.LOG" becomes *.TXT, *.txt, *.LOG and *.log, while a pattern already in lower case
    // is added just once.
    for (const QString& pattern : patterns.split(u';', Qt::SkipEmptyParts))
        for (const QString& variant : {pattern.trimmed(), pattern.trimmed().toLower()})
            if (!result.contains(variant))
                result << variant;
    return result;
}

} // namespace

void SetSaveDialogPrompt(TSaveDialogPrompt prompt)
{
    Prompt() = prompt ? std::move(prompt) : TSaveDialogPrompt(AskUser);
}

bool TSaveDialog::Execute()
{
    const std::optional<QString> chosen = Prompt()(*this);
    if (!chosen || chosen->isEmpty())
        return false;
    FileName = WithDefaultExt(QFileInfo(*chosen).absoluteFilePath());
    return true;
}

QStringList TSaveDialog::NameFilters() const
{
    const QStringList parts = Filter.split(u'|');
    QStringList filters;
    // Descriptions sit at even positions and their patterns right after them; a last description
    // without patterns is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + EitherCase(parts[i + 1]).join(u' ') + u')';
    return filters;
}

QString TSaveDialog::WithDefaultExt(const QString& path) const
{
    // Any suffix counts as an extension: with ".txt" as the default, "report" becomes "report.txt"
    // but "run.1" stays as it is.
    if (DefaultExt.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return DefaultExt.startsWith(u'.') ? path + DefaultExt : path + u'.' + DefaultExt;
}

} // namespace vornex
